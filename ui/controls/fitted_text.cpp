/*
 * Measures the room a standard control's style leaves for its text, has fitText choose a font and
 * text for that room, and then writes both back to the control. The room comes from the control's
 * present size and nothing here follows a later resize, so the control needs its geometry first
 * and the text must be fitted again after a change.
 */
#include "ui/controls/fitted_text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "ui/skin/text_fit.h"

namespace quorvel {

namespace {

void show(QWidget& control, const FittedText& fitted, const QString& whole) {
    control.setFont(fitted.font);
    // An empty tip clears the one an earlier, longer text may have left.
    control.setToolTip(fitted.elided ? whole : QString());
}

}  // namespace

void setFittedText(QAbstractButton& button, const QString& text, const QFont& font) {
    QStyleOptionButton option;
    // Copies the button's rectangle and state, on which the style's answer below depends.
    option.initFrom(&button);
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(&button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(&button))
        contents = QStyle::SE_RadioButtonContents;
    QSize room = button.style()->subElementRect(contents, &option, &button).size();
    int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (contents == QStyle::SE_PushButtonContents) {
        // The label keeps the style's margin from the bevel on both sides.
        room.rwidth() -= 2 * button.style()->pixelMetric(QStyle::PM_ButtonMargin, &option, &button);
        flags = Qt::AlignCenter | Qt::TextSingleLine;
    }
    const FittedText fitted = fitText(font, text, room, flags);
    show(button, fitted, text);
    button.setText(fitted.text);
}

void setFittedText(QLabel& label, const QString& text, const QFont& font) {
    // The margin lies on both sides: a 100 by 20 label with margin 2 leaves 96 by 16.
    const int margin = 2 * label.margin();
    const QSize room = label.size() - QSize(margin, margin);
    const int flags = static_cast<int>(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
    const FittedText fitted = fitText(font, text, room, flags);
    show(label, fitted, text);
    // The shift becomes the top margin and replaces earlier contents margins, so a zero shift also
    // undoes the last one.
    label.setContentsMargins(0, fitted.shiftDown, 0, 0);
    label.setText(fitted.text);
}

void setFittedTitle(QGroupBox& box, const QString& title, const QFont& font) {
    // The title stands in the frame's top edge, inset from both ends.
    const int inset = box.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &box);
    // With an inset of 9, a box 200 wide leaves 182 for the title.
    const QSize room(box.width() - 2 * inset, QFontMetrics(font).height() + 2);
    const FittedText fitted = fitText(font, title, room, Qt::AlignLeft | Qt::TextSingleLine);
    show(box, fitted, title);
    box.setTitle(fitted.text);
}

}  // namespace quorvel
