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

// A yes-or-no question with the captions of its answers, all in the program's language (the desktop's
// own Yes and No would stay in English, as the program loads no translations of Qt's).
struct Question {
    QString text;
    QString yes;
    QString no;
};

// Asks a question modally with the program's name as caption; whether the user answered Yes. No is the
// default and what Esc and the close box answer. While the question is open, `withdraw` closes it as if
// answered No (for a question that something else has made pointless); it is emptied when the question
// closes.
using AskQuestion =
    std::function<bool(QWidget* parent, const Question& question, std::function<void()>& withdraw)>;

bool askProgramQuestion(QWidget* parent, const Question& question, std::function<void()>& withdraw);
// The box askProgramQuestion runs, not yet shown.
std::unique_ptr<QMessageBox> programQuestionBox(QWidget* parent, const Question& question);

}  // namespace quorvel
