#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace quorvel {

// The program's name, the caption of its message boxes.
inline constexpr const char* kProgramName = "Quorvel";

// Shows a message modally with the program's name as caption and one OK button. The windows take it as a
// value, so tests can record the messages instead of blocking in a box.
using ShowMessage = std::function<void(QWidget* parent, const QString& text)>;

void showProgramMessage(QWidget* parent, const QString& text);

// Asks a yes-or-no question modally with the program's name as caption; whether the user answered Yes.
// No is the default and what Esc and the close box answer. The buttons are the desktop's own, as the
// program's texts have no Yes and No.
using AskQuestion = std::function<bool(QWidget* parent, const QString& question)>;

bool askProgramQuestion(QWidget* parent, const QString& question);
// The box askProgramQuestion runs, not yet shown.
std::unique_ptr<QMessageBox> programQuestionBox(QWidget* parent, const QString& question);

}  // namespace quorvel
