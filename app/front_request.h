#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class QLocalServer;

namespace quorvel {

// Between copies of the program, over a local socket of the user's: the copy that runs listens, and a later
// copy, which ends at once, asks it there to bring its window to the front before it goes.

// The socket in the user's runtime directory, which only the user can enter; empty when there is none.
QString frontRequestSocket();

// The running copy's end: every request calls `bringToFront` on the thread of the event loop, then is
// answered.
class FrontRequestListener : public QObject {
    Q_OBJECT

  public:
    FrontRequestListener(std::function<void()> bringToFront, const QString& socket);
    ~FrontRequestListener() override;

    bool listening() const;

  private:
    void accept();

    std::function<void()> bringToFront_;
    QLocalServer* server_;
};

// A later copy's end: asks the copy listening at `socket` to come to the front and waits until it has
// answered, at most `timeout`. False when no copy listens there or none answers in time.
bool askRunningCopyToFront(const QString& socket, std::chrono::milliseconds timeout);

}  // namespace quorvel
