#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <array>

#include "ui/skin/text_fit.h"

namespace quorvel {

class Skin;

// The push button of the skinned windows: one of four skin pictures chosen by the button's state, copied
// unscaled from the button's top-left corner, with a caption drawn over it in its own colour and font.
// A caption too wide for the button is drawn smaller, or in two lines where the button is tall enough,
// or as a last resort cut with an ellipsis and shown whole as the button's tip (fitText). The Skin must
// outlive the button.
class SkinButton : public QAbstractButton {
    Q_OBJECT

  public:
    enum class Face { Up, Down, Focus, Disabled };
    static constexpr int kNoPicture = -1;
    static constexpr int kCaptionLength = 63;
    static constexpr QRgb kDisabledCaption = 0xE0E0E0;

    explicit SkinButton(const Skin& skin, QWidget* parent = nullptr);

    // Loads the four pictures in this order. An id that equals the loaded one is kept; an id the skin does
    // not have returns false at once and leaves the pictures after it as they were (that picture is none).
    bool loadPictures(int upId, int downId, int focusId, int disabledId);
    // The caption, cut to its first 63 characters; an ampersand shows as itself.
    void setCaption(const QString& caption);
    void setTextColor(const QColor& color);
    // Pixels added to the left edge of the caption's rectangle.
    void setTextOffset(int pixels);
    // Takes effect at the next drawing.
    void setFontDescription(const QFont& font);

    const QString& caption() const { return caption_; }
    const QColor& textColor() const { return color_; }
    int textOffset() const { return textOffset_; }
    // The picture id of a face, kNoPicture when none is loaded.
    int pictureId(Face face) const { return pictures_[static_cast<int>(face)]; }
    // The face the button shows in its current state: pressed, else focused, else disabled, else up.
    Face currentFace() const;
    // Where the caption is centred in the current state.
    QRect captionRect() const;
    // The font and caption as drawn.
    const FittedText& fittedCaption() const { return fitted_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refit();

    const Skin& skin_;
    std::array<int, 4> pictures_{kNoPicture, kNoPicture, kNoPicture, kNoPicture};
    QString caption_;
    QColor color_{Qt::white};
    int textOffset_ = 0;
    FittedText fitted_;
    int flags_ = Qt::AlignCenter | Qt::TextSingleLine;
};

}  // namespace quorvel
