#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/error_code.h"
#include "programmer/hid_backend.h"

namespace quorvel {

inline constexpr const char* kSimulatorVariable = "QUORVEL_SIMULATOR";

struct BackendSelection {
    std::unique_ptr<HidBackend> backend;  // never null
    ErrorCode error = kSuccess;           // why the simulator named could not be set up
    std::string detail;
};

// The one place that decides which HID layer the program talks to: the simulator when QUORVEL_SIMULATOR
// names a profile (a built-in name or a JSON profile file), with its remote kept in the per-user state
// directory; the platform's HID layer otherwise. When the named simulator cannot be set up, the backend
// lists no device (so the program sees no programmer) and `error` says why.
BackendSelection selectProgrammerBackend(const std::function<const char*(const char*)>& environment);

// selectProgrammerBackend over the process environment.
BackendSelection selectProgrammerBackend();
std::unique_ptr<HidBackend> makeProgrammerBackend();

}  // namespace quorvel
