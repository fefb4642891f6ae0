#pragma once

#include <cstdint>
#include <string>

#include "core/text_table.h"

namespace quorvel {

inline constexpr std::int32_t kVersionLineTextId = 112;

// Text 112 "Programmer v. %d.%d.%d.%d sn. %d.%d" in the current language, filled from queryVersion.
std::u16string versionLine(TextTable& texts, std::uint16_t versionHigh, std::uint16_t versionLow,
                           std::uint32_t serial);

}  // namespace quorvel
