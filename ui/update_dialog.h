#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "update/qt/qt_update_socket.h"
#include "update/update_environment.h"
#include "update/update_exchange.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorvel {

class QtUpdateTimers;

// The small modal window of one update exchange: a status line, a progress bar and one button. The
// exchange starts by itself shortly after the window opens; the button, Esc and the close box end the
// window, dropping a response that has not arrived whole. Enter does nothing.
class UpdateDialog : public QDialog {
    Q_OBJECT

  public:
    // `timers` replaces the window's own timers (tests drive them by hand); none means Qt timers.
    UpdateDialog(UpdateEnvironment environment, std::u16string url, QWidget* parent = nullptr,
                 UpdateTimers* timers = nullptr);
    ~UpdateDialog() override;

    UpdateExchange& exchange() { return *exchange_; }
    QLabel* statusLine() const { return status_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* button() const { return button_; }

    // Shows a status line and a button text, each fitted to its control.
    void showStatus(const QString& status, const QString& button);

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refresh();

    UpdateEnvironment environment_;
    QtUpdateSocket socket_;
    std::unique_ptr<QtUpdateTimers> ownTimers_;
    std::unique_ptr<UpdateExchange> exchange_;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* button_ = nullptr;
    bool opened_ = false;
};

}  // namespace quorvel
