#pragma once

#include <cstdint>

namespace quorvel::server {

// The time of the system's clock in seconds since 1970: the clock of the exchanges and of the dashboard,
// handed to them as a function so that tests can give them another.
std::int64_t systemSeconds();

}  // namespace quorvel::server
