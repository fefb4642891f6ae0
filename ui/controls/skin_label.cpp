/*
 * Draws fitted text over the parent's background and acts on left clicks, opening a web or mail
 * link and emitting clicked(). Nearly every setter stores its value and ends in redraw, which fits
 * the text again and repaints at once. textFlags derives the layout from the stored style and
 * text, and both fitting and painting use it, so the text is drawn under the rules it was measured
 * with.
 */
#include "ui/controls/skin_label.h"

#include <QMouseEvent>
#include <QPainter>

namespace quorvel {

SkinLabel::SkinLabel(QWidget* parent, int controlId)
    : QWidget(parent),
      controlId_(controlId),
      color_(palette().color(QPalette::WindowText)),
      opener_(desktopOpener()) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

SkinLabel& SkinLabel::setTextColor(const QColor& color) {
    color_ = color;
    return redraw();
}

SkinLabel& SkinLabel::setText(const QString& text) {
    // Drawing stays off while the text changes, so the parent is repainted once, with the new text.
    setUpdatesEnabled(false);
    text_ = text;
    setAccessibleName(text);
    setUpdatesEnabled(true);
    return redraw();
}

SkinLabel& SkinLabel::setBold(bool bold) {
    QFont changed = font();
    changed.setWeight(bold ? QFont::Bold : QFont::Normal);
    QWidget::setFont(changed);
    return redraw();
}

SkinLabel& SkinLabel::setTransparent(bool transparent) {
    transparent_ = transparent;
    return redraw();
}

SkinLabel& SkinLabel::setLink(bool enable, bool notify) {
    return setLinkKind(LinkKind::Web, enable, notify);
}

SkinLabel& SkinLabel::setFontDescription(const QFont& font) {
    QWidget::setFont(font);
    return redraw();
}

SkinLabel& SkinLabel::setMailLink(bool enable, bool notify) {
    return setLinkKind(LinkKind::Mail, enable, notify);
}

SkinLabel& SkinLabel::setLinkTarget(const QString& target) {
    linkTarget_ = target;
    return redraw();
}

SkinLabel& SkinLabel::setAlignment(Alignment alignment) {
    alignment_ = alignment;
    return redraw();
}

SkinLabel& SkinLabel::setCentreImage(bool centreImage) {
    centreImage_ = centreImage;
    return redraw();
}

SkinLabel& SkinLabel::setVerticallyCentred(bool centred) {
    verticallyCentred_ = centred;
    return redraw();
}

SkinLabel& SkinLabel::setClickable(bool clickable) {
    clickable_ = clickable;
    // The hand appears only for a clickable link; a label that merely reports clicks keeps the
    // arrow.
    setCursor(clickable_ && linkKind_ != LinkKind::None ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return redraw();
}

SkinLabel& SkinLabel::setOpener(AddressOpener opener) {
    // An empty function is replaced by the desktop's opener, so mousePressEvent can call opener_
    // without checking it.
    opener_ = opener ? std::move(opener) : desktopOpener();
    return *this;
}

SkinLabel& SkinLabel::setLinkKind(LinkKind kind, bool enable, bool notify) {
    // Web and mail share this one field, so switching either off removes whichever link was set.
    // It is stored before setClickable, which picks the cursor from it. For example,
    // setLink(false, true) gives a clickable label with no link and an arrow cursor.
    linkKind_ = enable ? kind : LinkKind::None;
    return setClickable(enable || notify);
}

SkinLabel& SkinLabel::redraw() {
    // Fitting comes first because paintEvent draws the stored fitted text and font.
    refit();
    // A label that paints no background: repainting it repaints the parent under it first.
    repaint();
    return *this;
}

void SkinLabel::refit() {
    fitted_ = fitText(font(), text_, size(), textFlags());
    setToolTip(fitted_.elided ? text_ : QString());
}

void SkinLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refit();
}

int SkinLabel::textFlags() const {
    int flags = 0;
    // This style takes precedence over alignment_, which is not consulted while it is set.
    if (centreImage_) {
        flags = Qt::AlignHCenter;
        flags |= text_.contains(QLatin1Char('\n')) ? (Qt::AlignTop | Qt::TextWordWrap)
                                                   : (Qt::AlignVCenter | Qt::TextSingleLine);
    } else {
        switch (alignment_) {
            case Alignment::Centre:
                flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
                break;
            case Alignment::Right:
                flags = Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap;
                break;
            case Alignment::LeftNoWrap:
                // With neither the wrap nor the single-line flag, line breaks in the text still
                // start new lines.
                flags = Qt::AlignLeft | Qt::AlignTop;
                break;
            case Alignment::Left:
                flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
                break;
        }
    }
    // Only layouts that start at the top are changed; the single-line centred one already has
    // AlignVCenter.
    if (verticallyCentred_ && (flags & Qt::AlignTop))
        flags = (flags & ~Qt::AlignTop) | Qt::AlignVCenter;
    if (text_.contains(QLatin1Char('\t'))) {
        flags |= Qt::TextExpandTabs;
    }
    return flags;
}

void SkinLabel::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(fitted_.font);
    // Only the top edge moves down by the shift; the bottom stays at the label's edge.
    painter.drawText(rect().adjusted(0, fitted_.shiftDown, 0, 0), textFlags(), fitted_.text);
}

void SkinLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (linkKind_ == LinkKind::Web) {
        opener_(webAddress(linkTarget_.isEmpty() ? text_ : linkTarget_));
    } else if (linkKind_ == LinkKind::Mail) {
        opener_(QUrl(QStringLiteral("mailto:") + text_.trimmed()));
    }
    if (clickable_) {
        event->accept();
        emit clicked(controlId_);
    } else {
        // The base class ignores the press, which lets it travel on to the parent widget.
        QWidget::mousePressEvent(event);
    }
}

}  // namespace quorvel
