#pragma once

#include <QBrush>
#include <QColor>
#include <QLineEdit>

namespace quorvel {

// A single-line text field with its own background and text colours that tells its owner when it gains or
// loses the keyboard focus and when its text changes, through notification(). The owner is whoever
// connects with itself as the receiver: Qt drops the connection when the owner is destroyed, so a
// notification reaches the owner only while it exists.
class ColorEdit : public QLineEdit {
    Q_OBJECT

  public:
    static constexpr int kFocusIn = 10001;
    static constexpr int kFocusOut = 10002;
    static constexpr int kTextChanged = 10003;

    // `controlId` is what the notifications carry.
    explicit ColorEdit(QWidget* parent = nullptr, int controlId = -1);

    // The field is painted with one solid brush of this colour, replacing the previous one (black until
    // the first call).
    void setBackgroundColor(const QColor& color);
    // The colour of the text, editable or not.
    void setTextColor(const QColor& color);

    int controlId() const { return controlId_; }
    const QBrush& backgroundBrush() const { return brush_; }
    const QColor& textColor() const { return textColor_; }

  signals:
    void notification(int controlId, int code);

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void applyColors();

    int controlId_;
    QBrush brush_{Qt::black};
    QColor textColor_;
};

}  // namespace quorvel
