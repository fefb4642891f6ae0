/*
 * Shows the next due news message from the code database as a picture window beside the main
 * window. showNextMessage picks the message, records it in the settings, unpacks its picture and
 * only then creates the window. The constructor registers the window in AppContext::messageWindow
 * and places it, and the destructor takes that entry back. A left click on the picture reaches
 * eventFilter, which opens the link if it passes the web address check and then closes the window.
 */
#include "ui/message_window.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <utility>

#include "context/app_context.h"
#include "database/picture.h"
#include "ui/news_picture.h"
#include "ui/news_placement.h"
#include "ui/qt_text.h"

namespace quorvel {

namespace {

// A link from the database opens only as a web page: any other scheme could make the desktop start a
// program or open a local file.
bool isWebAddress(const QUrl& url) {
    // QUrl keeps the scheme in lower case, so one written in capitals matches too. An http address
    // without a host is refused.
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

}  // namespace

MessageWindow::MessageWindow(AppContext& context, QString link, const QImage& picture, AddressOpener opener,
                             QWidget* mainWindow)
    : QDialog(mainWindow,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      context_(context),
      link_(std::move(link)),
      opener_(std::move(opener)) {
    // The window deletes itself once closed, so it has to be created with new, and a pointer kept
    // elsewhere is invalid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Message"));
    context_.messageWindow = this;

    picture_ = new QLabel(this);
    picture_->setObjectName(QString::number(kPictureControlId));
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    picture_->setPixmap(QPixmap::fromImage(picture));
    picture_->setCursor(Qt::PointingHandCursor);
    // The label receives the mouse press, not the dialog, hence a filter on it.
    picture_->installEventFilter(this);
    if (mainWindow)
        placeBeside(*mainWindow);
    // Has to follow placeBeside, which fixes the window's size; the label then fills the final
    // client area.
    picture_->setGeometry(rect());
}

MessageWindow::~MessageWindow() {
    // If another window has registered itself since, its entry stays.
    if (context_.messageWindow == this)
        context_.messageWindow = nullptr;
}

void MessageWindow::placeBeside(const QWidget& mainWindow) {
    // Outer rectangles: the frame is taken to be the main window's own, the same decoration.
    const QRect outer = mainWindow.frameGeometry();
    const QRect inner = mainWindow.geometry();
    // What the frame adds around the client area: an outer 816 x 639 around an inner 800 x 600
    // gives 16 x 39. A placed height of 639 then leaves a client height of 600.
    const QSize frame = outer.size() - inner.size();
    const QScreen* screen = mainWindow.screen();
    // Without a screen the empty rectangle makes placeNewsWindow return the usual place.
    const QRect placed = placeNewsWindow(outer, QSize(kOuterWidth, outer.height()),
                                         screen ? screen->availableGeometry() : QRect());
    // setFixedSize takes the client size, so the frame comes off, while move takes the frame's
    // corner and gets the placed one unchanged.
    setFixedSize(placed.size() - frame);
    move(placed.topLeft());
}

bool MessageWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        openLink();
        // Deletion on close is deferred to the event loop, so the object still exists when this
        // handler returns.
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MessageWindow::openLink() {
    if (link_.isEmpty() || !opener_)
        return;
    if (const QUrl url = webAddress(link_); isWebAddress(url))
        opener_(url);
}

MessageWindow* showNextMessage(AppContext& context, QWidget* mainWindow, AddressOpener opener,
                               std::uint32_t now) {
    const auto message =
        context.database.nextMessage(static_cast<std::uint32_t>(context.settings.lastMsg),
                                     static_cast<std::uint32_t>(context.settings.lastMsgTime), now);
    if (!message)
        return nullptr;
    // Stored before the picture is read, so both early returns below keep the message counted as
    // shown. The casts carry the same 32 bits both ways, so a time above 2147483647 survives being
    // held as a signed number.
    context.settings.lastMsg = static_cast<std::int32_t>(message->id);
    context.settings.lastMsgTime = static_cast<std::int32_t>(now);

    Picture picture;
    const auto blob = context.database.heapBlob(message->picture);
    if (!blob || unpackPicture(*blob, picture) != kSuccess)
        return nullptr;
    const QImage image = newsPictureImage(picture);
    if (image.isNull())
        return nullptr;
    auto* window = new MessageWindow(context, toQString(message->text), image, std::move(opener), mainWindow);
    // An ordinary window: it takes the keyboard, so that Esc closes it rather than the program.
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace quorvel
