#include "ui/controls/tests/widget_test_support.h"

#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <memory>

#include "ui/skin/skin_fonts.h"

namespace quorvel::testing {

namespace {

std::unique_ptr<QApplication>& applicationSlot() {
    static std::unique_ptr<QApplication> application;
    return application;
}

// Ends the application after the last test, while Qt's thread storage and font caches still stand.
class ApplicationTeardown : public ::testing::Environment {
  public:
    void TearDown() override { applicationSlot().reset(); }
};

const auto* const kTeardown = ::testing::AddGlobalTestEnvironment(new ApplicationTeardown);

}  // namespace

QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "controls_tests";
    static char* argv[] = {name, nullptr};
    auto& application = applicationSlot();
    if (!application) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        application = std::make_unique<QApplication>(argc, argv);
        installSkinFonts();
    }
    return *application;
}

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
