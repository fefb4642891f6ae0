#pragma once

#include <QDialog>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "ui/controls/address_opener.h"

class QLabel;
class QTimer;

namespace quorvel {

class AppContext;
class Skin;
class SkinButton;
class SkinLabel;

// The information window of the Info command: the program's version, the date of the code data, the
// connected programmer's version and serial number (polled four times a second, redrawn only when the
// programmer changes), and the maker's web and mail addresses as links. Ok, Enter and Esc close it.
class AboutWindow : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kProgrammerPollTimerId = 10001;
    static constexpr int kFirstPollMs = 100;
    static constexpr int kPollMs = 250;
    static constexpr std::int32_t kTextCaption = 1;
    static constexpr std::int32_t kTextDateFormat = 2;
    static constexpr std::int32_t kTextOk = 10;
    static constexpr std::int32_t kTextVersion = 110;
    static constexpr std::int32_t kTextDataDate = 111;
    static constexpr std::int32_t kTextWebAddress = 113;
    static constexpr std::int32_t kTextMailAddress = 114;
    static constexpr std::int32_t kTextNoProgrammer = 169;
    static constexpr int kFontPixels = 12;
    static constexpr std::size_t kDateLimit = 127;

    AboutWindow(AppContext& context, const Skin& skin, AddressOpener opener, QWidget* parent = nullptr);
    ~AboutWindow() override;

    SkinLabel* versionLabel() const { return version_; }
    SkinLabel* dateLabel() const { return date_; }
    SkinLabel* programmerLabel() const { return programmer_; }
    SkinLabel* webLabel() const { return web_; }
    SkinLabel* mailLabel() const { return mail_; }
    SkinButton* okButton() const { return ok_; }
    QTimer& programmerPollTimer() const { return *pollTimer_; }
    // What the poll timer does when it expires.
    void pollProgrammer();

    void done(int result) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    AppContext& context_;
    std::unique_ptr<QTimer> pollTimer_;
    QLabel* background_ = nullptr;
    SkinLabel* version_ = nullptr;
    SkinLabel* date_ = nullptr;
    SkinLabel* programmer_ = nullptr;
    SkinLabel* web_ = nullptr;
    SkinLabel* mail_ = nullptr;
    SkinButton* ok_ = nullptr;
    // The serial of the programmer shown, or -1 for none answering; nothing shown yet at first.
    static constexpr std::int64_t kNothingShown = std::numeric_limits<std::int64_t>::min();
    std::int64_t lastShownKey_ = kNothingShown;
};

// `seconds` since 1970 as a UTC calendar date in the strftime `format`, with the English month and day names
// the format's conversions give in every language; at most `limit` characters.
std::u16string utcDateText(std::u16string_view format, std::uint32_t seconds, std::size_t limit);

}  // namespace quorvel
