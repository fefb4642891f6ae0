#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/controls/tests/widget_test_support.h"

namespace quorvel::testing {

// Runs the event loop until `done` holds; the deadline only keeps a broken test from hanging.
inline bool processEventsUntil(const std::function<bool()>& done, int deadlineMs = 20000) {
    widgetApplication();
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
