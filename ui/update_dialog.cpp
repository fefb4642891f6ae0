/*
 * Shows the progress of an update exchange and lets the user end it. The constructor joins
 * environment, socket and timers into the exchange, and the first show opens it. From then on the
 * exchange calls the listener, and refresh() reads status, button and progress back from it.
 * Button and Esc both end in done(), which closes the exchange before the dialog.
 */
#include "ui/update_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ui/controls/fitted_text.h"
#include "ui/dialog_units.h"
#include "ui/qt_text.h"
#include "ui/skin_look.h"
#include "update/qt/qt_update_timers.h"

namespace quorvel {

namespace {

// Sizes are in dialog units, not pixels. The status and progress lines leave 8 on both sides (8 +
// 263 + 8 = 279), and the button is centred (103 + 73 + 103 = 279).
constexpr int kDialogWidth = 279;
constexpr int kDialogHeight = 102;
constexpr QRect kStatusUnits{8, 13, 263, 24};
constexpr QRect kProgressUnits{8, 51, 263, 17};
constexpr QRect kButtonUnits{103, 78, 73, 14};
constexpr int kProgressRange = 100;

QRect inPixels(const DialogUnits& units, const QRect& r) {
    return units.rect(r.x(), r.y(), r.width(), r.height());
}

}  // namespace

UpdateDialog::UpdateDialog(UpdateEnvironment environment, std::u16string url, QWidget* parent,
                           UpdateTimers* timers)
    : QDialog(parent), environment_(std::move(environment)) {
    if (!timers) {
        // The callback looks up exchange_ only when a timer fires, so the timers can be made
        // before the exchange that needs them.
        ownTimers_ = std::make_unique<QtUpdateTimers>([this](int timerId) { exchange_->onTimer(timerId); });
        timers = ownTimers_.get();
    }
    // Takes the member, as the parameter has been moved from.
    exchange_ = std::make_unique<UpdateExchange>(environment_, socket_, *timers, std::move(url));

    setFont(DialogUnits::templateFont());
    applySkinLook(*this);
    // Units are derived from the font, so the font must be set before this line.
    const DialogUnits units(font());
    setFixedSize(units.size(kDialogWidth, kDialogHeight));
    setWindowTitle(toQString(environment_.texts.text(kTextUpdateTitle)));

    status_ = new QLabel(this);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setWordWrap(true);
    status_->setGeometry(inPixels(units, kStatusUnits));
    progress_ = new QProgressBar(this);
    progress_->setRange(0, kProgressRange);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setGeometry(inPixels(units, kProgressUnits));
    useAccent(*progress_);
    button_ = new QPushButton(this);
    // Otherwise QDialog could make this the default button, and Enter would press it.
    button_->setAutoDefault(false);
    button_->setGeometry(inPixels(units, kButtonUnits));
    connect(button_, &QPushButton::clicked, this, &UpdateDialog::reject);

    exchange_->setListener([this] { refresh(); });
    // Gives the button its caption before the dialog is first shown.
    refresh();
}

UpdateDialog::~UpdateDialog() {
    // The listener goes first, so that closing cannot call refresh() on a dialog being destroyed.
    exchange_->setListener({});
    exchange_->close();
}

void UpdateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden; the exchange is opened only the first time.
    if (!opened_) {
        opened_ = true;
        exchange_->open();
    }
}

void UpdateDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted here, so Enter neither presses a button nor travels on to the parent.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UpdateDialog::done(int result) {
    // Whatever has not arrived whole is dropped unapplied.
    exchange_->close();
    QDialog::done(result);
}

void UpdateDialog::refresh() {
    showStatus(toQString(exchange_->status()), toQString(environment_.texts.text(exchange_->buttonText())));
    progress_->setValue(exchange_->progress());
    button_->setEnabled(exchange_->buttonEnabled());
}

void UpdateDialog::showStatus(const QString& status, const QString& button) {
    // Fitting starts from the dialog's font on each call, not from whatever font the widget has by
    // then.
    setFittedText(*status_, status, font());
    setFittedText(*button_, button, font());
}

}  // namespace quorvel
