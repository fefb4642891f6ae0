#pragma once

#include <memory>

#include "programmer/hid_backend.h"

namespace quorvel {

// The HID layer the program talks to: the platform's own.
std::unique_ptr<HidBackend> makeBackend();

}  // namespace quorvel
