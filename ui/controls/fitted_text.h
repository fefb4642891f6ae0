#pragma once

#include <QFont>
#include <QString>

class QAbstractButton;
class QGroupBox;
class QLabel;

namespace quorvel {

// Texts of the standard Qt controls, fitted to the room their style gives the text (fitText): in the
// face the text needs, stepped down in size where it does not fit, or as a last resort cut with an
// ellipsis and shown whole as the control's tip. `font` is the control's font before fitting.
void setFittedText(QAbstractButton& button, const QString& text, const QFont& font);
void setFittedText(QLabel& label, const QString& text, const QFont& font);
void setFittedTitle(QGroupBox& box, const QString& title, const QFont& font);

}  // namespace quorvel
