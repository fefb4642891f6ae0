#include "server/system_clock.h"

#include <ctime>

namespace quorvel::server {

std::int64_t systemSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace quorvel::server
