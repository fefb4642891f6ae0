#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programmer/hid_backend.h"

namespace quorvel {

// The platform HID layer through hidapi's hidraw backend. Report lengths come from the report descriptor
// the kernel publishes in sysfs, since hidapi does not give them.
//
// hidraw offers no way to bound or cancel a write: a write returns once the kernel has handed the report
// to the device, bounded by the kernel's own USB time-out (seconds). Each opened device therefore writes
// through a BoundedWriteDevice, which waits no longer than the caller's time-out. Reads honour the time-out
// exactly.
class HidapiBackend : public HidBackend {
  public:
    HidapiBackend();
    ~HidapiBackend() override;
    HidapiBackend(const HidapiBackend&) = delete;
    HidapiBackend& operator=(const HidapiBackend&) = delete;

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path) override;
    // Writes go through a handle of their own, used only by the writer thread.
    std::unique_ptr<HidDevice> openForTransfers(const std::string& path) override;

  private:
    bool initialised_ = false;
};

// The sysfs file that holds the report descriptor of a hidraw node ("/dev/hidraw3"); none for a path that
// does not name a hidraw node.
std::optional<std::filesystem::path> reportDescriptorPath(const std::string& devicePath);

}  // namespace quorvel
