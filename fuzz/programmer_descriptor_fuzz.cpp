// A report descriptor is the device's own claim about itself; any bytes must parse or be refused without
// reading outside them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "programmer/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvel::summarizeReportDescriptor(std::span(data, size));
    return 0;
}
