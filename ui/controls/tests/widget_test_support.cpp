/*
 * Gives the widget tests their application with the skin fonts, a skin of plain colours, a measure
 * of drawn ink, a window showing one picture, and a view of the screen. ColourSkin writes PNGs
 * named by picture number into the folder its skin was given.
 */
#include "ui/controls/tests/widget_test_support.h"

#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "ui/skin/skin_fonts.h"
#include "ui/skin/tests/test_application.h"

namespace quorvel::testing {

QApplication& widgetApplication() {
    auto& application = testApplication<QApplication>();
    installSkinFonts();
    return application;
}

// folder_ is declared before skin_, so its path exists when the skin is built.
ColourSkin::ColourSkin() : skin_(folder_.path().toStdString()) {}

void ColourSkin::paint(int id, QColor colour) {
    QImage image(skin_.size(id), QImage::Format_ARGB32);
    image.fill(colour);
    image.save(folder_.filePath(QString::number(id) + ".png"), "PNG");
}

QRect inkBounds(const QImage& image, QRgb background) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                // Uniting with the null rectangle gives the pixel itself, so the first difference
                // needs no special case.
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

PictureWindow::PictureWindow(const Skin& skin, int pictureId) : skin_(skin), pictureId_(pictureId) {
    setFixedSize(skin.size(pictureId));
}

void PictureWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, skin_.pixmap(pictureId_, devicePixelRatioF()));
}

QImage onScreen(QWidget& window) {
    QScreen* screen =
        window.windowHandle() ? window.windowHandle()->screen() : QGuiApplication::primaryScreen();
    return screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace quorvel::testing
