/*
 * Keeps a line edit's base brush and text colour in its palette and funnels focus and text changes
 * into one signal carrying the control's id. Each colour setter stores its value and rebuilds the
 * palette from both stored values.
 */
#include "ui/controls/color_edit.h"

namespace quorvel {

ColorEdit::ColorEdit(QWidget* parent, int controlId)
    : QLineEdit(parent), controlId_(controlId), textColor_(palette().color(QPalette::Text)) {
    applyColors();
    // textChanged fires for typing and for setText alike, so changes made by the program are
    // reported too.
    connect(this, &QLineEdit::textChanged, this, [this] { emit notification(controlId_, kTextChanged); });
}

void ColorEdit::setBackgroundColor(const QColor& color) {
    brush_ = QBrush(color);
    applyColors();
}

void ColorEdit::setTextColor(const QColor& color) {
    textColor_ = color;
    applyColors();
}

void ColorEdit::applyColors() {
    // The same brush and text colour in every state: read-only and disabled fields keep the owner's look.
    QPalette colors = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colors.setBrush(group, QPalette::Base, brush_);
        colors.setColor(group, QPalette::Text, textColor_);
    }
    setPalette(colors);
    update();
}

void ColorEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit notification(controlId_, kFocusIn);
}

void ColorEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit notification(controlId_, kFocusOut);
}

}  // namespace quorvel
