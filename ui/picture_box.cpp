/*
 * Paints one skin picture, at the top left corner or centred, and lets mouse events pass through.
 * The setters store the choice and request a repaint; paintEvent fetches the pixmap for the
 * current pixel ratio.
 */
#include "ui/picture_box.h"

#include <QPainter>

#include "ui/skin/skin.h"

namespace quorvel {

PictureBox::PictureBox(const Skin& skin, QWidget* parent) : QWidget(parent), skin_(skin) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PictureBox::setPicture(int id) {
    if (id == picture_)
        return;
    picture_ = id;
    update();
}

void PictureBox::setCentred(bool centred) {
    centred_ = centred;
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (picture_ == kNoPicture)
        return;
    const QPixmap pixmap = skin_.pixmap(picture_, devicePixelRatioF());
    if (pixmap.isNull())
        return;
    const QSize size = skin_.size(picture_);
    // A picture 40 wide in a box of 100 starts at 30; a wider one than the box starts at a
    // negative offset and loses both edges.
    const QPoint at =
        centred_ ? QPoint((width() - size.width()) / 2, (height() - size.height()) / 2) : QPoint();
    QPainter(this).drawPixmap(at, pixmap);
}

}  // namespace quorvel
