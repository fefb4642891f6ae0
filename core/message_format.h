#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel {

using FormatArgument = std::variant<std::int64_t, std::u16string_view>;

// printf-style formatting of a stored text with its arguments, in UTF-16, never longer than `limit` units.
// Conversions: d i u x X o c s with the flags "-+ #0", width and precision; "%%" is a percent sign. The blank
// flag also gives hexadecimal a leading blank (translations rely on "% x"). A conversion without an argument
// left prints nothing, and a number given to %s prints in decimal, so a translation with a wrong placeholder
// can garble its own text but never read past its arguments.
std::u16string formatMessage(std::u16string_view format, std::initializer_list<FormatArgument> arguments,
                             std::size_t limit);

}  // namespace quorvel
