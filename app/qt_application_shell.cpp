#include "app/qt_application_shell.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QMessageBox>
#include <QProcess>
#include <filesystem>
#include <system_error>

#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/program_dialogs.h"
#include "ui/qt_text.h"
#include "ui/startup_window.h"

namespace quorvel {

QtApplicationShell::QtApplicationShell(const Skin& skin, AddressOpener opener)
    : skin_(skin), opener_(std::move(opener)) {}

bool QtApplicationShell::startNetwork() {
    // Qt's sockets need no start-up of their own; what can fail is the system's refusal to give the process a
    // TCP socket at all.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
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
