/*
 * Leads the user through start-up: the constructor lays out the labels and a hidden Ok button, the
 * first show starts a timer, and its timeout loads the database and reveals the button. Two flags
 * steer this: opened_ keeps a later show from starting a second load, and loaded_ guards the ways
 * out, which are the Ok click, the close box and done().
 */
#include "ui/startup_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>

#include "context/app_context.h"
#include "context/application_run.h"
#include "ui/controls/skin_button.h"
#include "ui/controls/skin_label.h"
#include "ui/qt_text.h"
#include "ui/skin/picture_catalogue.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skinned_window.h"
#include "update/qt/precise_timer.h"

namespace quorvel {

namespace {

constexpr int kInstructionLeft = 68;
constexpr int kInstructionTop = 118;
constexpr int kInstructionRight = 500;
constexpr int kInstructionHeight = 22;
constexpr int kInstructionSpacing = 24;

}  // namespace

StartupWindow::StartupWindow(AppContext& context, const Skin& skin, ShowMessage showMessage, QWidget* parent)
    : QDialog(parent), context_(context), showMessage_(std::move(showMessage)) {
    setWindowTitle(toQString(context_.texts.text(kTextCaption)));
    // Must come before the layout below: it fixes the window size, and both h and the Ok button's
    // place depend on it.
    background_ = addBackground(*this, skin, picture::kStartupBackground);
    const int h = height();
    const QFont normal = skinFont(kFontPixels, QFont::Normal);
    const QFont bold = skinFont(kFontPixels, QFont::Bold);

    // Rows stand 24 pixels apart, so their tops run 118, 142, 166, 190, 214, with texts 100 to
    // 104.
    for (int i = 0; i < kInstructionCount; ++i) {
        auto* label = new SkinLabel(this, kFirstInstructionId + i);
        const int top = kInstructionTop + kInstructionSpacing * i;
        label->setGeometry(fromEdges(kInstructionLeft, top, kInstructionRight, top + kInstructionHeight));
        label->setFontDescription(normal).setTextColor(Qt::white).setTransparent(true).setText(
            toQString(context_.texts.text(kTextFirstInstruction + i)));
        instructions_[static_cast<std::size_t>(i)] = label;
    }
    closing_ = new SkinLabel(this, kClosingLineId);
    // Down to the Ok button's bottom and centred, so it stands on the line of the Ok caption.
    closing_->setGeometry(fromEdges(220, h - 48, 450, h - 20));
    closing_->setFontDescription(bold)
        .setTextColor(Qt::white)
        .setTransparent(true)
        .setAlignment(SkinLabel::Alignment::Right)
        .setVerticallyCentred(true)
        .setText(toQString(context_.texts.text(kTextClosingLine)));

    ok_ = addOkButton(*this, skin, normal, toQString(context_.texts.text(kTextOk)));
    ok_->hide();
    connect(ok_, &SkinButton::clicked, this, [this] {
        if (loaded_)
            accept();
    });

    loadTimer_ = makePeriodTimer(true);
    connect(loadTimer_.get(), &QTimer::timeout, this, &StartupWindow::load);
}

// Defined here because the header only declares QTimer, and unique_ptr needs the full type to
// delete it.
StartupWindow::~StartupWindow() = default;

void StartupWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!opened_) {
        opened_ = true;
        loadTimer_->start(kStartupDatabaseDelay);
    }
}

// The timer stops first, so it cannot fire again while a message is up. The error code doubles as
// the number of its text. A failed load sets loaded_ as well, so the user can still go on.
void StartupWindow::load() {
    loadTimer_->stop();
    if (const ErrorCode result = context_.loadDatabase(); result != kSuccess)
        showMessage_(this, toQString(context_.texts.text(static_cast<std::int32_t>(result))));
    loaded_ = true;
    ok_->show();
    ok_->setFocus();
}

// These keys are swallowed, since QDialog would reject on Escape and click a default button on
// Enter.
void StartupWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void StartupWindow::closeEvent(QCloseEvent* event) {
    if (loaded_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// QDialog's accept() and reject() both come through here, so one check covers them.
void StartupWindow::done(int result) {
    // Nothing ends the window before the database has loaded.
    if (loaded_)
        QDialog::done(result);
}

}  // namespace quorvel
