/*
 * Measures the text a widget draws by painting the widget on a device that produces no picture.
 * QPainter passes each text to TextRecordingEngine, which renders it again into a small image to
 * find the pixels it covers, and stores that ink with the room it had. Ink and room are both in
 * device coordinates, so DrawnText::overflow can subtract one from the other.
 */
#include "ui/tests/drawn_text.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <algorithm>
#include <cmath>

namespace quorvel::testing {

namespace {

// The pixels that the glyphs of `item`, drawn at `position`, cover by at least a quarter.
QRectF inkOf(const QTextItem& item, QPointF position) {
    // Only the whole pixels are split off; the fraction stays in the drawing, because it affects
    // which pixels the glyphs cover. A position of (10.4, 20.7) gives whole (10, 20) and part
    // (0.4, 0.7).
    const QPointF whole(std::floor(position.x()), std::floor(position.y()));
    const QPointF part = position - whole;
    const QFont font = item.font();
    const int margin = QFontMetrics(font).height();
    // The area is relative to the start of the baseline, with one font height spare on each side
    // for glyphs that reach beyond their nominal box. With ascent 12, descent 3, width 40 and
    // margin 15 it starts at (-15, -27) and measures 70 by 45.
    const QRect area(-margin, -item.ascent() - margin, item.width() + 2 * margin,
                     item.ascent() + item.descent() + 2 * margin);
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(-area.left(), -area.top()) + part, item.text());
    painter.end();
    // Starting values that any inked pixel replaces; `right` still at -1 afterwards means nothing
    // was inked.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) >= 64) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    // The pixel indexes are inclusive, hence the + 1: columns 15 to 54 are 40 pixels wide.
    return QRectF(left + area.left(), top + area.top(), right - left + 1, bottom - top + 1).translated(whole);
}

// A paint engine that keeps the texts drawn through it and draws nothing.
class TextRecordingEngine : public QPaintEngine {
  public:
    // Claiming all features keeps QPainter from emulating missing ones, so the drawing reaches
    // this engine directly.
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPoints(const QPointF*, int) override {}
    Type type() const override { return User; }

    void drawTextItem(const QPointF& position, const QTextItem& item) override {
        QPainter& p = *painter();
        const QTransform toDevice = p.combinedTransform();
        DrawnText drawn{item.text(), toDevice.mapRect(inkOf(item, position)), room};
        // The clip is in logical coordinates and is mapped like the ink. A clip that is not a
        // rectangle counts as its bounding rectangle.
        if (p.hasClipping())
            drawn.room &= toDevice.mapRect(p.clipBoundingRect());
        texts.push_back(drawn);
    }

    QRectF room;
    std::vector<DrawnText> texts;
};

class TextRecordingDevice : public QPaintDevice {
  public:
    explicit TextRecordingDevice(QSize size) : size_(size) { engine_.room = QRectF(QPointF(), size); }

    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<DrawnText>& texts() { return engine_.texts; }

  protected:
    // Fixed at 96 dpi, so the layout measured does not depend on the screen of the machine.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            case PdmWidthMM:
                // 25.4 mm per inch at 96 dpi, in whole numbers: 960 pixels give 254 mm.
                return size_.width() * 254 / 960;
            case PdmHeightMM:
                return size_.height() * 254 / 960;
        }
        return 0;
    }

  private:
    QSize size_;
    // Mutable because paintEngine is const but has to hand out a pointer through which the engine
    // is changed.
    mutable TextRecordingEngine engine_;
};

}  // namespace

double DrawnText::overflow() const {
    // A blank text has an empty rectangle that may lie outside a clipped room and would otherwise
    // count as overflow.
    if (ink.isEmpty())
        return 0;
    // Sides that fit give negative differences, and 0.0 wins: a room from 0 to 100 with ink from
    // 95 to 103 gives 3.
    return std::max({0.0, room.left() - ink.left(), ink.right() - room.right(), room.top() - ink.top(),
                     ink.bottom() - room.bottom()});
}

std::vector<DrawnText> drawnTexts(QWidget& widget) {
    TextRecordingDevice device(widget.size());
    // The flags are given explicitly because the default ones would draw the children as well.
    widget.render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return std::move(device.texts());
}

}  // namespace quorvel::testing
