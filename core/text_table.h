#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error_code.h"

namespace quorvel {

inline constexpr int kLanguageCount = 22;

// A text absent in a language is nullptr.
using LanguageTexts = std::array<const char16_t*, kLanguageCount>;

struct TextRecord {
    std::int32_t id;
    LanguageTexts texts;
};

struct ErrorCategoryRecord {
    ErrorCode category;
    LanguageTexts texts;
};

// Every text the program shows, by id, in the language the Language setting names at the moment of the
// lookup. Results point into the table or into one of its two output areas; a later call that writes the
// same area replaces them, so a caller that keeps a result across lookups copies it.
class TextTable {
public:
    static constexpr std::size_t kAreaLimit = 511;
    static constexpr std::int32_t kPreparedTextId = 999;

    TextTable() = default;
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

    // Reads the language from `setting` at every lookup (the Settings' Language value). setLanguage gives
    // the table a value of its own instead, for owners without settings.
    void bindLanguage(const std::int32_t* setting) { language_ = setting ? setting : &ownLanguage_; }
    void setLanguage(std::int32_t language) {
        ownLanguage_ = language;
        language_ = &ownLanguage_;
    }
    std::int32_t language() const { return *language_; }

    std::u16string_view text(std::int32_t id);
    std::u16string_view errorText(ErrorCode code);
    void setFormattedMessage(std::uint32_t formatId, std::u16string_view argument);
    std::u16string_view languageName(std::int32_t index) const;

    std::uint32_t storedFormatId() const { return storedFormatId_; }
    const std::u16string& storedArgument() const { return storedArgument_; }

    static std::span<const TextRecord> textRecords();
    static std::span<const ErrorCategoryRecord> categoryRecords();
    static const LanguageTexts& languageNames();

private:
    const char16_t* lookup(const LanguageTexts& texts) const;

    std::int32_t ownLanguage_ = 0;
    const std::int32_t* language_ = &ownLanguage_;
    std::uint32_t storedFormatId_ = 0;
    std::u16string storedArgument_;
    std::u16string formattedArea_;
    std::u16string errorArea_;
};

}  // namespace quorvel
