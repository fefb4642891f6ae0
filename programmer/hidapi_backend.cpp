#include "programmer/hidapi_backend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "programmer/bounded_write_device.h"
#include "programmer/report_descriptor.h"

namespace quorvel {

namespace {

// The kernel never publishes a descriptor longer than this.
constexpr std::size_t kMaxDescriptorSize = 4096;

std::optional<ReportDescriptorSummary> readDescriptor(const std::string& devicePath) {
    const std::optional<std::filesystem::path> file = reportDescriptorPath(devicePath);
    if (!file) {
        return std::nullopt;
    }
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> descriptor(kMaxDescriptorSize);
    in.read(reinterpret_cast<char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
    descriptor.resize(static_cast<std::size_t>(in.gcount()));
    return summarizeReportDescriptor(descriptor);
}

class HidapiDevice : public HidDevice {
  public:
    HidapiDevice(hid_device* handle, std::optional<ReportDescriptorSummary> summary)
        : handle_(handle), summary_(summary) {}
    ~HidapiDevice() override { hid_close(handle_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    std::optional<HidAttributes> attributes() override {
        const hid_device_info* info = hid_get_device_info(handle_);
        if (info == nullptr) {
            return std::nullopt;
        }
        return HidAttributes{info->vendor_id, info->product_id};
    }

    std::optional<HidReportLengths> reportLengths() override {
        if (!summary_) {
            return std::nullopt;
        }
        return summary_->lengths;
    }

    // Blocks until hidraw has handed the report to the device or its own time-out has passed; the
    // BoundedWriteDevice around it gives the caller the time-out.
    HidTransfer write(std::span<const std::uint8_t> report, std::chrono::milliseconds) override {
        // hidapi takes the report id in byte 0 and drops it again for a device without numbered reports.
        return hid_write(handle_, report.data(), report.size()) < 0 ? HidTransfer::notStarted
                                                                    : HidTransfer::completed;
    }

    HidTransfer read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) override {
        if (report.empty()) {
            return HidTransfer::notStarted;
        }
        std::fill(report.begin(), report.end(), 0);
        // hidraw delivers an unnumbered report without an id byte; keep byte 0 as the id either way.
        const bool numbered = summary_ && summary_->usesReportIds;
        std::span<std::uint8_t> target = numbered ? report : report.subspan(1);
        const int got =
            hid_read_timeout(handle_, target.data(), target.size(), static_cast<int>(timeout.count()));
        if (got < 0) {
            return HidTransfer::notStarted;
        }
        return got == 0 ? HidTransfer::timedOut : HidTransfer::completed;
    }

    // A read that timed out has already ended inside hid_read_timeout.
    void cancel() override {}

  private:
    hid_device* handle_;
    std::optional<ReportDescriptorSummary> summary_;
};

}  // namespace

std::optional<std::filesystem::path> reportDescriptorPath(const std::string& devicePath) {
    const std::string name = std::filesystem::path(devicePath).filename().string();
    constexpr std::string_view kPrefix = "hidraw";
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
        !std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::filesystem::path("/sys/class/hidraw") / name / "device" / "report_descriptor";
}

HidapiBackend::HidapiBackend() : initialised_(hid_init() == 0) {}

HidapiBackend::~HidapiBackend() {
    if (initialised_) {
        hid_exit();
    }
}

std::vector<HidDeviceInfo> HidapiBackend::enumerate() {
    std::vector<HidDeviceInfo> devices;
    if (!initialised_) {
        return devices;
    }
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* info = list; info != nullptr; info = info->next) {
        if (info->path == nullptr) {
            continue;
        }
        // hidapi lists a node once per top-level collection; the port wants each device once.
        const std::string path = info->path;
        if (std::none_of(devices.begin(), devices.end(),
                         [&](const HidDeviceInfo& d) { return d.path == path; })) {
            devices.push_back({path, info->vendor_id, info->product_id});
        }
    }
    hid_free_enumeration(list);
    return devices;
}

std::unique_ptr<HidDevice> HidapiBackend::open(const std::string& path) {
    if (!initialised_) {
        return nullptr;
    }
    hid_device* handle = hid_open_path(path.c_str());
    if (handle == nullptr) {
        return nullptr;
    }
    return std::make_unique<HidapiDevice>(handle, readDescriptor(path));
}

std::unique_ptr<HidDevice> HidapiBackend::openForTransfers(const std::string& path) {
    return openWithBoundedWrites(*this, path);
}

}  // namespace quorvel
