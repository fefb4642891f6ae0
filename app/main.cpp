#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "app/qt_application_shell.h"
#include "build_settings.h"
#include "context/app_context.h"
#include "context/application_run.h"
#include "core/atomic_file.h"
#include "simulator/backend_selection.h"
#include "ui/skin/picture_catalogue.h"
#include "ui/skin/skin.h"
#include "ui/skin/skin_fonts.h"

using namespace quorvel;

int main(int argc, char** argv) {
    ignoreFileSizeSignal();
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
    // Lets the desktop (Wayland above all) match the window with its menu entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(
        build::kApplicationId.data(), static_cast<qsizetype>(build::kApplicationId.size())));
    installSkinFonts();

    BackendSelection programmer = selectProgrammerBackend();
    if (programmer.error != kSuccess) {
        std::cerr << "quorvel: the simulator " << std::getenv(kSimulatorVariable) << " cannot be set up ("
                  << programmer.detail << "); running without a programmer\n";
    }
    AppEnvironment environment = AppEnvironment::fromProcess();
    const Skin skin(userSkinFolder(environment.userDataDirectory));
    // Every window's frame carries the program's icon: the start-up window, the news and the message boxes
    // as well as the main window.
    QApplication::setWindowIcon(skin.icon(picture::kWindowIcon));
    AppContext context(std::move(environment), std::move(programmer.backend));
    QtApplicationShell shell(skin, desktopOpener());
    runApplication(context, shell);
    return EXIT_SUCCESS;
}
