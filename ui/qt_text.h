#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace quorvel {

// The core's UTF-16 texts and Qt's, unit for unit.
inline QString toQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string toU16String(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

}  // namespace quorvel
