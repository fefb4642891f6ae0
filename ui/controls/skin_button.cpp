/*
 * Draws a button as a skin picture with a fitted caption on top. Changes to the caption, offset,
 * font or size run refit, which stores the font, text and flags; paintEvent only draws that stored
 * result over the picture for the current face. Pictures are held as ids and fetched from the skin
 * at each painting.
 */
#include "ui/controls/skin_button.h"

#include <QPainter>

#include "ui/skin/skin.h"

namespace quorvel {

namespace {

constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextSingleLine;
constexpr int kWrappedCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap;

}  // namespace

SkinButton::SkinButton(const Skin& skin, QWidget* parent) : QAbstractButton(parent), skin_(skin) {
    setAttribute(Qt::WA_NoSystemBackground);
}

bool SkinButton::loadPictures(int upId, int downId, int focusId, int disabledId) {
    const std::array<int, 4> ids{upId, downId, focusId, disabledId};
    bool loaded = true;
    for (std::size_t i = 0; i < ids.size() && loaded; ++i) {
        if (ids[i] == pictures_[i]) {
            continue;
        }
        // Cleared before the check, so a missing id leaves this face empty. If the third of four
        // new ids is missing, the first two are loaded, the focus face has none and the disabled
        // face keeps its old picture.
        pictures_[i] = kNoPicture;
        loaded = skin_.contains(ids[i]);
        if (loaded) {
            pictures_[i] = ids[i];
        }
    }
    update();
    return loaded;
}

void SkinButton::setCaption(const QString& caption) {
    caption_ = caption.left(kCaptionLength);
    setAccessibleName(caption_);
    refit();
    update();
}

void SkinButton::setTextColor(const QColor& color) {
    color_ = color;
    update();
}

void SkinButton::setTextOffset(int pixels) {
    textOffset_ = pixels;
    refit();
    update();
}

void SkinButton::setFontDescription(const QFont& font) {
    setFont(font);
    refit();
}

void SkinButton::refit() {
    // An offset wider than the button would make the width negative; it is held at zero.
    const QSize room(std::max(0, width() - textOffset_), height());
    fitted_ = fitText(font(), caption_, room, kCaptionFlags);
    if (fitted_.elided) {
        // A button tall enough for two lines takes a long caption whole rather than cut.
        FittedText wrapped = fitText(font(), caption_, room, kWrappedCaptionFlags);
        if (!wrapped.elided) {
            fitted_ = wrapped;
            flags_ = kWrappedCaptionFlags;
        }
    } else {
        flags_ = kCaptionFlags;
    }
    setToolTip(fitted_.elided ? caption_ : QString());
}

void SkinButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    refit();
}

SkinButton::Face SkinButton::currentFace() const {
    if (isDown()) {
        return Face::Down;
    }
    if (hasFocus()) {
        return Face::Focus;
    }
    return isEnabled() ? Face::Up : Face::Disabled;
}

QRect SkinButton::captionRect() const {
    QRect area = rect();
    if (isDown()) {
        area.translate(1, 1);
    }
    // Only the left edge moves, so the centre shifts by half the offset: 20 pixels in a button 100
    // wide leave 80 and move the caption 10 to the right.
    area.setLeft(area.left() + textOffset_);
    return area;
}

QSize SkinButton::sizeHint() const {
    const QSize size = skin_.size(pictureId(Face::Up));
    return size.isValid() ? size : QAbstractButton::sizeHint();
}

void SkinButton::paintEvent(QPaintEvent*) {
    const int id = pictureId(currentFace());
    // Without a picture for this face the caption is not drawn either.
    if (id == kNoPicture) {
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, skin_.pixmap(id, devicePixelRatioF()));
    painter.setPen(isEnabled() ? color_ : QColor(kDisabledCaption));
    painter.setFont(fitted_.font);
    painter.drawText(captionRect(), flags_, fitted_.text);
}

}  // namespace quorvel
