#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/skin/skin_fonts.h"

namespace quorvel::testing {

// The one QApplication of the test program, on the offscreen platform unless the caller chose another.
inline QApplication& guiApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: torn down among the static destructors, Qt would touch its already freed thread
    // storage.
    static auto* application = new QApplication(argc, argv);
    installSkinFonts();
    return *application;
}

// Runs the event loop until `done` holds; the deadline only keeps a broken test from hanging.
inline bool processEventsUntil(const std::function<bool()>& done, int deadlineMs = 20000) {
    guiApplication();
    QDeadlineTimer deadline(deadlineMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Writes the window's picture into the build tree's screenshots folder, for review.
inline void saveScreenshot(QWidget& window, const QString& name) {
    const QString directory = QStringLiteral(QUORVEL_BINARY_DIR "/screenshots");
    QDir().mkpath(directory);
    window.grab().save(directory + "/" + name + ".png");
}

// Records the message boxes a window would have shown.
struct MessageRecorder {
    std::vector<QString> messages;
    auto function() {
        return [this](QWidget*, const QString& text) { messages.push_back(text); };
    }
};

}  // namespace quorvel::testing
