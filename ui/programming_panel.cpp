/*
 * Hosts the run engine in a child panel: the engine asks for timers, texts, pictures and progress
 * through the host methods, and the timer handlers registered in the constructor carry the ticks
 * back to it. start() places the panel and hands the run to the engine; a step tick first
 * refreshes the device codes and then lets the engine go on. Hiding takes two paths that must stay
 * apart: setVisible() sends the request to the engine, while setPanelVisible() changes the widget
 * itself.
 */
#include "ui/programming_panel.h"

#include <QPainter>
#include <QProgressBar>
#include <algorithm>

#include "context/app_context.h"
#include "programmer/run/panel_resources.h"
#include "ui/controls/skin_label.h"
#include "ui/picture_box.h"
#include "ui/qt_text.h"
#include "ui/skin/skin.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skin_look.h"
#include "ui/skinned_window.h"
#include "ui/window_timers.h"

namespace quorvel {

namespace {

constexpr int kBackground = 157;
constexpr int kTextHeight = 12;
// The pictures take the size of their bitmaps.
const QRect kPressRect(8, 12, 320, 220);
const QRect kLampRect(336, 12, 220, 220);
const QRect kPlaceRemoteRect = fromEdges(18, 244, 546, 260);
const QRect kPressKeysRect = fromEdges(18, 276, 546, 292);
const QRect kActivityRect = fromEdges(18, 340, 82, 404);
const QRect kStatusRect = fromEdges(100, 360, 546, 384);
const QRect kProgressCaptionRect = fromEdges(18, 424, 546, 440);
const QRect kProgressRect = fromEdges(18, 446, 546, 470);
// The alignment text stands beside the lit lamp: 80 pixels right of the lamp's left edge, 50, 100 or 150
// below its top.
constexpr int kAlignmentLeft = 80;
constexpr int kAlignmentStep = 50;
constexpr int kAlignmentHeight = 18;

// The spinner case leaves the switch for the final return, so the function returns an id for every
// value it may be given.
int timerId(RunTimer timer) {
    switch (timer) {
        case RunTimer::step:
            return panel::kStepTimerId;
        case RunTimer::press:
            return panel::kPressTimerId;
        case RunTimer::spinner:
            break;
    }
    return panel::kSpinnerTimerId;
}

}  // namespace

// Members are initialised in the order of their declaration, so the image, the builder and the
// device codes must stay declared before the engine that is built from them. The engine gets this
// panel while its child widgets do not exist yet; host calls that touch them are valid only once
// the body has run. The dump path is read from the member because the parameter has been moved
// from.
ProgrammingPanel::ProgrammingPanel(AppContext& app, const Skin& skin, WindowTimers& timers, Services services,
                                   QWidget* parent)
    : QWidget(parent),
      app_(app),
      skin_(skin),
      timers_(timers),
      services_(std::move(services)),
      image_(app.database, app.texts),
      builder_(image_, app.database),
      engine_(*this, RunContext{app.programmer, builder_, deviceCodes_, app.lastProgrammerSerial, this,
                                services_.dumpPath}) {
    setFixedSize(kSize);
    const QFont font = skinFont(kTextHeight, 400);
    // The panel is the parent of each child made here and deletes it, so the members are plain
    // pointers.
    const auto label = [&](const QRect& rect, const QColor& colour) {
        auto* l = new SkinLabel(this);
        l->setGeometry(rect);
        l->setFontDescription(font).setTextColor(colour).setTransparent(true);
        return l;
    };
    press_ = new PictureBox(skin_, this);
    press_->setGeometry(kPressRect);
    press_->setPicture(panel::kPressFrames[0]);
    lamp_ = new PictureBox(skin_, this);
    lamp_->setGeometry(kLampRect);
    lamp_->setPicture(panel::kAlignmentBitmaps[0]);
    placeRemote_ = label(kPlaceRemoteRect, Qt::black);
    pressKeys_ = label(kPressKeysRect, Qt::black);
    activity_ = new PictureBox(skin_, this);
    activity_->setGeometry(kActivityRect);
    activity_->setCentred(true);
    activity_->setPicture(panel::kBitmapIdle);
    status_ = label(kStatusRect, Qt::black);
    status_->setCentreImage(false);
    progressCaption_ = label(kProgressCaptionRect, Qt::black);
    progress_ = new QProgressBar(this);
    progress_->setGeometry(kProgressRect);
    progress_->setRange(0, static_cast<int>(progressMaximum_));
    progress_->setValue(0);
    progress_->setTextVisible(false);
    useAccent(*progress_);
    // Made without a place of its own; showAlignment() positions it beside the lamp before showing
    // it.
    alignment_ = label({}, Qt::white);
    alignment_->hide();
    // The three captions must exist by now, since they are written without a check.
    showFixedTexts();
    status_->setText(toQString(app_.texts.text(panel::kTextNotConnected)));

    // The handlers capture this panel, which is why the destructor has to clear them.
    timers_.setHandler(panel::kStepTimerId, [this] { step(); });
    timers_.setHandler(panel::kPressTimerId, [this] { engine_.pressTick(); });
    timers_.setHandler(panel::kSpinnerTimerId, [this] { engine_.spinnerTick(); });
}

ProgrammingPanel::~ProgrammingPanel() {
    // The timers outlive the panel. Each one is stopped and its handler emptied, or a later tick
    // would call into a destroyed object.
    for (const int id : {panel::kStepTimerId, panel::kPressTimerId, panel::kSpinnerTimerId}) {
        timers_.stop(id);
        timers_.setHandler(id, {});
    }
}

void ProgrammingPanel::start(RunMode mode, bool forceFull, const QRect& rectangle, RunOwner* owner) {
    // The place and the stacking order are set before the engine starts, so whatever it shows at
    // once appears in the right spot and above the panel's siblings.
    setGeometry(rectangle);
    raise();
    engine_.start(mode, forceFull, owner);
    repaint();
}

void ProgrammingPanel::step() {
    // The main window may change a key up to the moment the image is built.
    for (std::size_t i = 0; i < kRunDeviceKeys; ++i)
        deviceCodes_[i] = static_cast<std::uint32_t>(app_.deviceCodes[i]);
    engine_.step();
}

void ProgrammingPanel::setVisible(bool visible) {
    // The one way to hide the panel is the engine's, which stops the run and its timers first.
    if (visible)
        QWidget::setVisible(true);
    else
        engine_.hide();
}

// The captions are written here; the texts that depend on the state of the run are left to the
// engine.
void ProgrammingPanel::refreshTexts() {
    showFixedTexts();
    engine_.refreshTexts();
}

void ProgrammingPanel::showFixedTexts() {
    placeRemote_->setText(toQString(app_.texts.text(panel::kTextPlaceRemote)));
    pressKeys_->setText(toQString(app_.texts.text(panel::kTextPressKeys)));
    progressCaption_->setText(toQString(app_.texts.text(panel::kTextProgress)));
}

QString ProgrammingPanel::statusText() const {
    return status_->text();
}

QString ProgrammingPanel::alignmentText() const {
    // isVisibleTo() asks whether the label would show if the panel did, so the text is reported
    // even while the panel itself is hidden.
    return alignment_->isVisibleTo(this) ? alignment_->text() : QString();
}

int ProgrammingPanel::pressPicture() const {
    return press_->picture();
}

int ProgrammingPanel::alignmentPicture() const {
    return lamp_->picture();
}

int ProgrammingPanel::activityPicture() const {
    return activity_->picture();
}

void ProgrammingPanel::armTimer(RunTimer timer, std::chrono::milliseconds delay) {
    timers_.start(timerId(timer), delay, timer != RunTimer::step);
}

void ProgrammingPanel::stopTimer(RunTimer timer) {
    timers_.stop(timerId(timer));
}

void ProgrammingPanel::wait(std::chrono::milliseconds pause) {
    timers_.wait(pause);
}

void ProgrammingPanel::beep() {
    // The sound is optional, and calling an empty std::function would throw.
    if (services_.beep)
        services_.beep();
}

void ProgrammingPanel::setPanelVisible(bool visible) {
    // Calls the base class by name: the panel's own setVisible() would pass a hide straight back
    // to the engine.
    QWidget::setVisible(visible);
}

void ProgrammingPanel::showStatus(const StatusLine& status) {
    // The value is an error number or a text id depending on the flag, and each kind has its own
    // lookup.
    const std::u16string_view text = status.isError
                                         ? app_.texts.errorText(status.value)
                                         : app_.texts.text(static_cast<std::int32_t>(status.value));
    status_->setText(toQString(text));
}

void ProgrammingPanel::showAlignment(int level, std::int32_t bitmap, std::int32_t textId) {
    lamp_->setPicture(bitmap);
    // The level decides only the height of the text; picture and wording come as ids from the
    // caller. With the lamp's top at 12, levels 0, 1 and 2 give 62, 112 and 162. A level outside
    // that range is clamped, so 5 is placed like 2.
    const int top = kLampRect.top() + kAlignmentStep * (std::clamp(level, 0, 2) + 1);
    alignment_->setGeometry(kLampRect.left() + kAlignmentLeft, top, kLampRect.width() - kAlignmentLeft,
                            kAlignmentHeight);
    alignment_->setText(toQString(app_.texts.text(textId)));
    alignment_->show();
    alignment_->raise();
}

void ProgrammingPanel::showPicture(PanelPicture picture, std::int32_t bitmap) {
    (picture == PanelPicture::press ? press_ : activity_)->setPicture(bitmap);
}

void ProgrammingPanel::setProgressRange(std::uint32_t maximum) {
    // Keeps the true maximum apart from the bar's range, because setProgressPosition() clamps
    // against this value. A maximum of 70000 is stored as 65535; a maximum of 0 is stored as 0
    // although the bar then runs from 0 to 1.
    progressMaximum_ = std::min<std::uint32_t>(maximum, 0xFFFF);
    // An empty range would make Qt's bar a busy indicator; the native control shows an empty bar.
    progress_->setRange(0, std::max(1, static_cast<int>(progressMaximum_)));
}

void ProgrammingPanel::setProgressPosition(std::uint32_t position) {
    // A position beyond the range shows a full bar, as the native control does.
    progress_->setValue(static_cast<int>(std::min(position, progressMaximum_)));
}

void ProgrammingPanel::paintEvent(QPaintEvent*) {
    // The child pictures paint no background of their own, so this one shows around them.
    QPainter(this).drawPixmap(0, 0, skin_.pixmap(kBackground, devicePixelRatioF()));
}

void ProgrammingPanel::programmerSeen(std::uint32_t versionHigh, std::uint32_t versionLow,
                                      std::uint32_t serial) {
    app_.log.programmer(versionHigh, versionLow, serial);
}

}  // namespace quorvel
