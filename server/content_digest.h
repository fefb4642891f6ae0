#pragma once

#include <cstdint>
#include <span>

#include "server/sql.h"

namespace quorvel::server {

// The 16-byte BLAKE2b digest the store keys log bytes by.
Bytes contentDigest(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::server
