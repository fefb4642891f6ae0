/*
 * Fills a translated text with the programmer's version and serial, each number split into two
 * halves.
 */
#include "programmer/version_line.h"

#include "core/message_format.h"

namespace quorvel {

std::u16string versionLine(TextTable& texts, std::uint16_t versionHigh, std::uint16_t versionLow,
                           std::uint32_t serial) {
    // versionHigh 0x0102 gives 1 and 2; serial 65538 gives 1 and 2.
    return formatMessage(
        texts.text(kVersionLineTextId),
        {std::int64_t{versionHigh / 256}, std::int64_t{versionHigh % 256}, std::int64_t{versionLow / 256},
         std::int64_t{versionLow % 256}, std::int64_t{serial / 65536}, std::int64_t{serial % 65536}},
        TextTable::kAreaLimit);
}

}  // namespace quorvel
