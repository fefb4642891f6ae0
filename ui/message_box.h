#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace quorvel {

// The program's name, the caption of its message boxes.
inline constexpr const char* kProgramName = "Quorvel";

// Shows a message modally with the program's name as caption and one OK button. The windows take it as a
// value, so tests can record the messages instead of blocking in a box.
using ShowMessage = std::function<void(QWidget* parent, const QString& text)>;

void showProgramMessage(QWidget* parent, const QString& text);

}  // namespace quorvel
