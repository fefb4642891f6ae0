#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "programmer/hid_backend.h"

namespace quorvel {

struct ReportDescriptorSummary {
    // The longest input and output report, in bytes, plus the report-id byte (as the platforms that
    // report lengths count them).
    HidReportLengths lengths;
    // Whether the device numbers its reports, so that a received report already starts with its id.
    bool usesReportIds = false;
};

// Sums the Input and Output main items of a HID report descriptor per report id. None when an item runs
// past the end of the descriptor or the global-item stack is misused.
std::optional<ReportDescriptorSummary> summarizeReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace quorvel
