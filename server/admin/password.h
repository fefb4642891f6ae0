#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::admin {

// The admin password is kept only as a libsodium Argon2id string
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"), with the interactive limits: about 64 MiB and a fraction of
// a second per check.
std::optional<std::string> hashAdminPassword(std::string_view password);  // none when memory runs out
bool verifyAdminPassword(std::string_view storedHash, std::string_view password);

inline constexpr std::size_t kShortestAdminPassword = 10;

}  // namespace quorvel::admin
