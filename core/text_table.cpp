/*
 * Finds texts by id in the bound language and formats error codes and prepared messages. Plain
 * texts come straight from the table, while formatted ones are written to errorArea_ or
 * formattedArea_, and the returned view points there. A prepared message whose format is a
 * category text passes through both areas in turn.
 */
#include "core/text_table.h"

#include "core/message_format.h"

namespace quorvel {

namespace {

constexpr std::u16string_view kUnknownId = u"????";
constexpr std::u16string_view kNoText = u"!!!!";
constexpr std::u16string_view kUncategorized = u"Error %x";

bool isPrepared(std::int32_t id) {
    return id == TextTable::kPreparedTextId || static_cast<std::uint32_t>(id) == kPreparedMessage;
}

}  // namespace

const char16_t* TextTable::lookup(const LanguageTexts& texts) const {
    const std::int32_t lang = *language_;
    // The setting may hold any number, so the range is checked before indexing; a missing text
    // falls back to column 0.
    if (lang >= 0 && lang < kLanguageCount && texts[lang]) return texts[lang];
    return texts[0];
}

std::u16string_view TextTable::text(std::int32_t id) {
    if (isPrepared(id)) {
        // A prepared message whose format is itself the prepared message would recurse without end.
        const auto formatId = static_cast<std::int32_t>(storedFormatId_);
        // The inner call goes one level deep at most, since a prepared id never reaches it.
        const std::u16string format(isPrepared(formatId) ? kUnknownId : text(formatId));
        formattedArea_ = formatMessage(format, {std::u16string_view(storedArgument_)}, kAreaLimit);
        return formattedArea_;
    }
    if (id >= 0x10000) return errorText(static_cast<ErrorCode>(id));
    for (const auto& record : textRecords()) {
        if (record.id == id) {
            const char16_t* found = lookup(record.texts);
            return found ? std::u16string_view(found) : kNoText;
        }
    }
    return kUnknownId;
}

std::u16string_view TextTable::errorText(ErrorCode code) {
    // Stays in force when no category matches or the matching one has no text.
    std::u16string_view format = kUncategorized;
    for (const auto& record : categoryRecords()) {
        if (record.category == categoryOf(code)) {
            if (const char16_t* found = lookup(record.texts)) format = found;
        }
    }
    errorArea_ = formatMessage(format, {static_cast<std::int64_t>(code)}, kAreaLimit);
    return errorArea_;
}

void TextTable::setFormattedMessage(std::uint32_t formatId, std::u16string_view argument) {
    storedFormatId_ = formatId;
    // Copied, so the caller's buffer need not outlive the call.
    storedArgument_.assign(argument.substr(0, kAreaLimit));
}

std::u16string_view TextTable::languageName(std::int32_t index) const {
    if (index < 0 || index >= kLanguageCount) return kUnknownId;
    return languageNames()[index];
}

}  // namespace quorvel
