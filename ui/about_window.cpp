/*
 * Builds the information window and keeps its programmer line up to date while it is open. The
 * constructor fills the version, date and link labels once from the text table, then starts a
 * timer. Each expiry runs pollProgrammer, which asks the programmer for its version, changes the
 * label only if the answer differs in its key, and starts the timer again. Ok, Enter and Esc all
 * end in done, which stops the polling.
 */
#include "ui/about_window.h"

#include <QKeyEvent>
#include <QTimer>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "build_settings.h"
#include "context/app_context.h"
#include "core/message_format.h"
#include "core/utf.h"
#include "programmer/version_line.h"
#include "ui/controls/skin_button.h"
#include "ui/controls/skin_label.h"
#include "ui/qt_text.h"
#include "ui/skin/picture_catalogue.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skinned_window.h"
#include "update/qt/precise_timer.h"

namespace quorvel {

namespace {

constexpr QColor kLinkColour{39, 39, 172};

}  // namespace

std::u16string utcDateText(std::u16string_view format, std::uint32_t seconds, std::size_t limit) {
    const std::time_t time = seconds;
    std::tm calendar{};
    // A time that cannot be converted gives an empty string, so the caller shows its text with no
    // date in it.
    if (!gmtime_r(&time, &calendar))
        return {};
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::put_time(&calendar, toUtf8(format).c_str());
    std::u16string result = fromUtf8(text.str());
    // The limit counts UTF-16 units after conversion, not the UTF-8 bytes that put_time wrote.
    if (result.size() > limit)
        result.resize(limit);
    return result;
}

AboutWindow::AboutWindow(AppContext& context, const Skin& skin, AddressOpener opener, QWidget* parent)
    : QDialog(parent), context_(context) {
    TextTable& texts = context_.texts;
    setWindowTitle(toQString(texts.text(kTextCaption)));
    background_ = addBackground(*this, skin, picture::kAboutBackground);
    const int w = width();
    setFont(skinFont(kFontPixels, QFont::Normal));

    const auto label = [this](int id, const QRect& where, const QColor& colour) {
        auto* made = new SkinLabel(this, id);
        made->setGeometry(where);
        made->setTextColor(colour).setTransparent(true);
        return made;
    };
    version_ = label(3002, fromEdges(180, 12, w - 12, 28), Qt::white);
    version_->setText(
        toQString(formatMessage(texts.text(kTextVersion),
                                {std::int64_t{build::kVersionMajor}, std::int64_t{build::kVersionMinor},
                                 std::int64_t{build::kVersionBuild}},
                                TextTable::kAreaLimit)));
    date_ = label(3003, fromEdges(180, 34, w - 12, 50), Qt::white);
    // The date is formatted in two steps: one table text is the strftime format that yields the
    // day, and another is the sentence the day is put into.
    const std::u16string day =
        utcDateText(texts.text(kTextDateFormat), context_.database.databaseDate(), kDateLimit);
    date_->setText(toQString(
        formatMessage(texts.text(kTextDataDate), {std::u16string_view(day)}, TextTable::kAreaLimit)));
    programmer_ = label(3004, fromEdges(180, 56, w - 12, 72), Qt::white);

    const QString webAddress = toQString(texts.text(kTextWebAddress));
    web_ = label(3005, fromEdges(12, 164, w - 156, 180), kLinkColour);
    web_->setOpener(opener);
    web_->setLink(true).setLinkTarget(webAddress).setText(webAddress);
    mail_ = label(3006, fromEdges(12, 186, w - 156, 202), kLinkColour);
    mail_->setOpener(opener);
    mail_->setMailLink(true).setText(toQString(texts.text(kTextMailAddress)));

    ok_ = addOkButton(*this, skin, font(), toQString(texts.text(kTextOk)));
    ok_->setFocus();
    connect(ok_, &SkinButton::clicked, this, &AboutWindow::accept);

    pollTimer_ = makePeriodTimer(true);
    connect(pollTimer_.get(), &QTimer::timeout, this, &AboutWindow::pollProgrammer);
    // The programmer label has no text until this first, shorter wait is over; later polls use
    // kPollMs.
    pollTimer_->start(kFirstPollMs);
}

// Defined here because the header only declares QTimer, and unique_ptr needs the complete type to
// delete it.
AboutWindow::~AboutWindow() = default;

void AboutWindow::pollProgrammer() {
    // The timer rests during the query and starts again at the end, so the 250 ms count from the
    // end of one poll and a slow answer cannot make polls pile up.
    pollTimer_->stop();
    std::uint16_t versionHigh = 0;
    std::uint16_t versionLow = 0;
    std::uint32_t serial = 0;
    std::u16string line;
    // Wider than the 32-bit serial, so -1 for no answer cannot equal a real one: serial 0xFFFFFFFF
    // is stored as 4294967295. The initial kNothingShown matches neither, so the first poll always
    // sets the label.
    std::int64_t key = -1;
    if (context_.programmer.queryVersion(versionHigh, versionLow, serial) == kSuccess) {
        line = versionLine(context_.texts, versionHigh, versionLow, serial);
        key = serial;
    } else {
        line = std::u16string(context_.texts.text(kTextNoProgrammer));
    }
    if (key != lastShownKey_) {
        programmer_->setText(toQString(line));
        lastShownKey_ = key;
    }
    pollTimer_->start(kPollMs);
}

// QDialog's accept and reject both come through here, which makes it the one place to stop the
// timer before the window is hidden.
void AboutWindow::done(int result) {
    pollTimer_->stop();
    QDialog::done(result);
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    // Esc is left to QDialog, which rejects the dialog and so reaches done as well.
    QDialog::keyPressEvent(event);
}

}  // namespace quorvel
