#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <cstdint>

#include "ui/controls/address_opener.h"

class QLabel;

namespace quorvel {

class AppContext;

// The news message beside the main window, or as near to it as the screen allows: one picture that fills
// the window and opens the message's link when clicked. Not modal, but it takes the keyboard focus when it
// opens; it closes on a click, Esc or its close box, is destroyed when closed (at the latest with the main
// window, its owner), and AppContext::messageWindow refers to it while it exists.
class MessageWindow : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kOuterWidth = 300;
    static constexpr int kPictureControlId = 1999;

    MessageWindow(AppContext& context, QString link, const QImage& picture, AddressOpener opener,
                  QWidget* mainWindow);
    ~MessageWindow() override;

    const QString& link() const { return link_; }
    QLabel* pictureControl() const { return picture_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void placeBeside(const QWidget& mainWindow);
    void openLink();

    AppContext& context_;
    QString link_;
    AddressOpener opener_;
    QLabel* picture_ = nullptr;
};

// The main window's message timer fired: when the code database has a message due after LastMsg and
// LastMsgTime, it is shown beside `mainWindow` and counts as shown at `now` (seconds since 1970, UTC), also
// when its picture is missing or does not unpack, in which case no window opens. Returns the window, or
// none.
MessageWindow* showNextMessage(AppContext& context, QWidget* mainWindow, AddressOpener opener,
                               std::uint32_t now);

}  // namespace quorvel
