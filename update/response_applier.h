#pragma once

#include <cstdint>
#include <span>

#include "update/update_environment.h"

namespace quorvel {

// Carries out a received response: settings, log deletion, and the database and installer files. Nothing in
// a response can fail the exchange; a file that cannot be written leaves the old one in place and its flag
// unset.
class ResponseApplier {
  public:
    explicit ResponseApplier(UpdateEnvironment& environment) : environment_(environment) {}

    void apply(std::span<const std::uint8_t> body);

  private:
    UpdateEnvironment& environment_;
};

}  // namespace quorvel
