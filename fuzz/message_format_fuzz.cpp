// Translations are data: any stored format with any argument must format inside its limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/message_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // The first four bytes form a little-endian 32-bit number that is sign-extended, so FF FF FF
    // FF reaches the formatter as -1.
    const std::int64_t number = static_cast<std::int32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
    std::u16string units;
    // Stopping at i + 1 < size drops an odd last byte. Unpaired surrogates are passed on as they
    // come.
    for (std::size_t i = 4; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    // With an odd number of units the argument gets the extra one: 5 units split into 2 for the
    // format and 3 for the argument.
    const std::size_t split = units.size() / 2;
    const std::u16string_view format(units.data(), split);
    const std::u16string_view argument(units.data() + split, units.size() - split);
    const auto result = quorvel::formatMessage(format, {number, argument}, 511);
    if (result.size() > 511) __builtin_trap();
    return 0;
}
