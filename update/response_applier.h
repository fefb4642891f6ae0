#pragma once

#include <cstdint>
#include <span>

#include "core/error_code.h"
#include "update/update_environment.h"

namespace quorvel {

// Carries out a received response: settings, log deletion, and the database and installer files. A record
// that cannot be carried out never stops the others: a file that cannot be written leaves the old one in
// place and its flag unset, and saveError() tells so. A received database takes the place of db.dat only
// once it has loaded; one that does not load is dropped, db.dat is loaded again, and databaseError() tells
// why.
class ResponseApplier {
  public:
    explicit ResponseApplier(UpdateEnvironment& environment) : environment_(environment) {}

    void apply(std::span<const std::uint8_t> body);

    // The load error of the database the last applied response delivered, or 0.
    ErrorCode databaseError() const { return databaseError_; }
    // kFileWriteFailed when the last database or the last installer the response delivered could not be
    // written whole (a full disk, a read-only data directory), or 0. An installer refused for its signature
    // was written, and is no save error.
    ErrorCode saveError() const { return saveError_; }

  private:
    UpdateEnvironment& environment_;
    ErrorCode databaseError_ = kSuccess;
    ErrorCode saveError_ = kSuccess;
};

}  // namespace quorvel
