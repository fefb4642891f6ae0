#include "app/qt_application_shell.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <filesystem>
#include <system_error>

#include "app/front_request.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/program_dialogs.h"
#include "ui/qt_text.h"
#include "ui/startup_window.h"

namespace quorvel {

namespace {

using namespace std::chrono_literals;

// How long a later copy waits for the running one to come forward.
constexpr std::chrono::milliseconds kFrontRequestTimeout = 2s;

// The window the user works in: the modal window on top (the start-up window, the main window or a dialog
// over it), else any the program shows.
void bringProgramToFront() {
    QWidget* window = QApplication::activeModalWidget();
    if (!window)
        window = QApplication::activeWindow();
    for (QWidget* shown : QApplication::topLevelWidgets()) {
        if (!window && shown->isVisible())
            window = shown;
    }
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

}  // namespace

QtApplicationShell::QtApplicationShell(const Skin& skin, AddressOpener opener)
    : skin_(skin), opener_(std::move(opener)) {}

QtApplicationShell::~QtApplicationShell() = default;

bool QtApplicationShell::startNetwork() {
    // Qt's sockets need no start-up of their own; what can fail is the system's refusal to give the process a
    // TCP socket at all.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
}

void QtApplicationShell::bringRunningCopyForward() {
    askRunningCopyToFront(frontRequestSocket(), kFrontRequestTimeout);
}

void QtApplicationShell::listenForLaterCopies() {
    listener_ = std::make_unique<FrontRequestListener>(bringProgramToFront, frontRequestSocket());
}

void QtApplicationShell::showFixedMessage(std::u16string_view text) {
    showProgramMessage(nullptr, toQString(text));
}

void QtApplicationShell::runStartupWindow(AppContext& context) {
    StartupWindow window(context, skin_, showProgramMessage);
    window.exec();
}

void QtApplicationShell::runMainWindow(AppContext& context) {
    ProgramDialogs dialogs(context, skin_, opener_, showProgramMessage);
    MainWindowServices services;
    services.openAddress = opener_;
    MainWindow window(context, skin_, dialogs, services);
    window.run();
}

void QtApplicationShell::startProgram(const std::filesystem::path& program) {
    // A download carries no permission bits: the verified installer is made executable for its owner.
    std::error_code ignored;
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, ignored);
    QProcess::startDetached(QString::fromStdString(program.string()), {});
}

}  // namespace quorvel
