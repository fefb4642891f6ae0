#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Texts the user sees are UTF-16 code units; files, JSON and the terminal speak UTF-8.
// Malformed input never fails: a bad UTF-8 sequence becomes U+FFFD, a lone surrogate is encoded as U+FFFD.
std::u16string fromUtf8(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

}  // namespace quorvel
