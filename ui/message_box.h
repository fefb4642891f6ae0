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

// Asks a question modally with the program's name as caption; whether the user chose `goAhead` over
// `keep`, which is the default and what Esc or the close box answer.
using AskQuestion = std::function<bool(QWidget* parent, const QString& question)>;

bool askProgramQuestion(QWidget* parent, const QString& question, const QString& goAhead,
                        const QString& keep);

}  // namespace quorvel
