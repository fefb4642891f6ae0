#pragma once

#include <QWidget>

namespace quorvel {

class Skin;

// A picture control of the skinned windows: one skin picture by bitmap id, unscaled, from the control's
// top-left corner or centred in it; nothing while it has no picture. It paints no background, so the
// parent's picture shows around it.
class PictureBox : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kNoPicture = -1;

    PictureBox(const Skin& skin, QWidget* parent = nullptr);

    void setPicture(int id);
    void setCentred(bool centred);
    int picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const Skin& skin_;
    int picture_ = kNoPicture;
    bool centred_ = false;
};

}  // namespace quorvel
