#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <QWidget>

#include "ui/skin/skin.h"

namespace quorvel::testing {

// The one QApplication of the test program, on the offscreen platform unless another is asked for.
QApplication& widgetApplication();

// Base of the widget tests: the application exists before any member widget is built.
class WidgetTest : public ::testing::Test {
  protected:
    WidgetTest() { widgetApplication(); }
};

// A skin whose pictures are solid colours from PNGs in a folder of its own, so a test can tell by one pixel
// which picture a control shows.
class ColourSkin {
  public:
    ColourSkin();
    // Makes `id` a solid `colour` at the picture's size.
    void paint(int id, QColor colour);
    const Skin& skin() const { return skin_; }

  private:
    QTemporaryDir folder_;
    Skin skin_;
};

// The smallest rectangle holding the pixels of `image` that differ from `background`; empty when none do.
QRect inkBounds(const QImage& image, QRgb background);

// A top-level window painted with one skin picture, as the skinned windows paint their backgrounds.
class PictureWindow : public QWidget {
  public:
    PictureWindow(const Skin& skin, int pictureId);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const Skin& skin_;
    int pictureId_;
};

// What the screen shows of `window` now, taken from the window's backing store (not painted anew).
QImage onScreen(QWidget& window);

}  // namespace quorvel::testing
