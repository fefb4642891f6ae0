#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "ui/controls/address_opener.h"
#include "ui/skin/text_fit.h"

namespace quorvel {

// The text control of the skinned windows: text drawn straight over the parent's background, in its own
// colour and font, optionally a link that opens a web address or a new mail when clicked. The setters
// redraw at once and return the label, so calls chain:
//     label->setTextColor(kWhite).setBold(true).setText(texts.text(121));
// The label paints no background of its own: Qt repaints the parent under it first, so a new text never
// leaves a trace of the old one. A text too large for the label is drawn smaller or, as a last resort,
// cut with an ellipsis and shown whole as the label's tip (fitText).
class SkinLabel : public QWidget {
    Q_OBJECT

  public:
    // How the text is laid out in the label's rectangle.
    enum class Alignment {
        Left,        // left, wrapped at word boundaries
        LeftNoWrap,  // left, one line per line break, not wrapped
        Centre,      // centred, wrapped
        Right,       // right-aligned, wrapped
    };
    enum class LinkKind { None, Web, Mail };

    // `controlId` is what clicked() reports. The first font is the parent's, as for any widget.
    explicit SkinLabel(QWidget* parent = nullptr, int controlId = -1);

    SkinLabel& setTextColor(const QColor& color);
    SkinLabel& setText(const QString& text);
    // Weight 700 when set, 400 when not.
    SkinLabel& setBold(bool bold);
    // Kept for the windows that ask for it; the label is drawn transparently in every case.
    SkinLabel& setTransparent(bool transparent);
    // A web link when `enable` is set, none otherwise. A link makes the label clickable, and removing it
    // makes it unclickable again; `notify` also keeps it clickable without a link.
    SkinLabel& setLink(bool enable, bool notify = false);
    SkinLabel& setFontDescription(const QFont& font);
    // A mail link ("mailto:" and the label's text) when `enable` is set, none otherwise; clickable as for
    // setLink.
    SkinLabel& setMailLink(bool enable, bool notify = false);
    // The address a web link opens; empty opens the label's own text.
    SkinLabel& setLinkTarget(const QString& target);
    SkinLabel& setAlignment(Alignment alignment);
    // Centred; a text without a line break is also centred vertically on one line.
    SkinLabel& setCentreImage(bool centreImage);
    // The lines centred between the top and the bottom instead of starting at the top.
    SkinLabel& setVerticallyCentred(bool centred);
    // A clickable label reports each left click with clicked(); links are clickable by themselves.
    SkinLabel& setClickable(bool clickable);
    // Where links are opened; the desktop's opener unless replaced.
    SkinLabel& setOpener(AddressOpener opener);

    const QString& text() const { return text_; }
    const QColor& textColor() const { return color_; }
    LinkKind linkKind() const { return linkKind_; }
    const QString& linkTarget() const { return linkTarget_; }
    Alignment alignment() const { return alignment_; }
    bool centreImage() const { return centreImage_; }
    bool isClickable() const { return clickable_; }
    bool isTransparent() const { return transparent_; }
    int controlId() const { return controlId_; }

    // The text flags painting uses for the current style and text.
    int textFlags() const;
    // The font and text as drawn in the label's rectangle.
    const FittedText& fittedText() const { return fitted_; }

  signals:
    // A left click on a clickable label, after any link was opened.
    void clicked(int controlId);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    SkinLabel& redraw();
    void refit();
    SkinLabel& setLinkKind(LinkKind kind, bool enable, bool notify);

    int controlId_;
    QString text_;
    QColor color_;
    LinkKind linkKind_ = LinkKind::None;
    QString linkTarget_;
    Alignment alignment_ = Alignment::Left;
    bool centreImage_ = false;
    bool verticallyCentred_ = false;
    bool clickable_ = false;
    bool transparent_ = false;
    AddressOpener opener_;
    FittedText fitted_;
};

}  // namespace quorvel
