/*
 * Walks a HID report descriptor item by item and works out how long its longest input and output
 * reports are. Global items change a running state, and each Input or Output item adds size times
 * count from the state in force at that point, so items must be taken in order. Bits collect per
 * report id, and only after the walk is the largest total per direction turned into bytes.
 */
#include "programmer/report_descriptor.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quorvel {

namespace {

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1 };
enum MainTag : std::uint8_t { kInput = 0x8, kOutput = 0x9 };
enum GlobalTag : std::uint8_t {
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB
};
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::size_t kMaxPushDepth = 32;

// Push and Pop save and restore this state whole. It starts at zero, so a main item met before any
// size or count adds no bits.
struct Globals {
    std::uint64_t reportSize = 0;
    std::uint64_t reportCount = 0;
    std::uint8_t reportId = 0;
};

struct ReportBits {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
};

// Holds at the maximum instead of wrapping, since a wrapped total would pass for a short report.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Rounds up to whole bytes and adds one for the report id: 9 bits give 1 + 1 + 1 = 3. Larger
// results stop at 65535.
std::uint16_t reportBytes(std::uint64_t bits) {
    const std::uint64_t bytes = bits / 8 + (bits % 8 != 0) + 1;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(bytes, UINT16_MAX));
}

}  // namespace

std::optional<ReportDescriptorSummary> summarizeReportDescriptor(std::span<const std::uint8_t> descriptor) {
    Globals globals;
    std::vector<Globals> stack;
    std::array<ReportBits, 256> reports{};
    bool sawInput = false;
    bool sawOutput = false;
    ReportDescriptorSummary summary;

    std::size_t at = 0;
    while (at < descriptor.size()) {
        const std::uint8_t prefix = descriptor[at];
        if (prefix == kLongItemPrefix) {
            // A long item has three header bytes, the second holding its data length. The first
            // test must come first, as it makes reading that length byte valid.
            if (descriptor.size() - at < 3 || descriptor.size() - at - 3 < descriptor[at + 1]) {
                return std::nullopt;
            }
            at += 3 + std::size_t{descriptor[at + 1]};
            continue;
        }
        // Size code 3 means four data bytes; codes 0 to 2 are the byte count itself.
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (descriptor.size() - at - 1 < size) {
            return std::nullopt;
        }
        // Data bytes are little-endian, so 0x10 0x01 gives 0x0110; an item without data gives 0.
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < size; ++k) {
            value |= std::uint64_t{descriptor[at + 1 + k]} << (8 * k);
        }
        at += 1 + size;

        const std::uint8_t type = prefix >> 2 & 3;
        const std::uint8_t tag = prefix >> 4;
        if (type == kMain && (tag == kInput || tag == kOutput)) {
            const std::uint64_t bits = globals.reportSize * globals.reportCount;  // each below 2^32
            ReportBits& report = reports[globals.reportId];
            if (tag == kInput) {
                report.input = saturatingAdd(report.input, bits);
                sawInput = true;
            } else {
                report.output = saturatingAdd(report.output, bits);
                sawOutput = true;
            }
        } else if (type == kGlobal) {
            switch (tag) {
                case kReportSize:
                    globals.reportSize = value;
                    break;
                case kReportCount:
                    globals.reportCount = value;
                    break;
                case kReportId:
                    globals.reportId = static_cast<std::uint8_t>(value);
                    // Kept outside the pushed state, so a later Pop does not clear it.
                    summary.usesReportIds = true;
                    break;
                case kPush:
                    if (stack.size() == kMaxPushDepth) {
                        return std::nullopt;
                    }
                    stack.push_back(globals);
                    break;
                case kPop:
                    if (stack.empty()) {
                        return std::nullopt;
                    }
                    globals = stack.back();
                    stack.pop_back();
                    break;
                default:
                    break;
            }
        }
    }

    std::uint64_t inputBits = 0;
    std::uint64_t outputBits = 0;
    for (const ReportBits& report : reports) {
        inputBits = std::max(inputBits, report.input);
        outputBits = std::max(outputBits, report.output);
    }
    // The flags tell a direction without items, length 0, from one whose items add up to no bits,
    // length 1.
    summary.lengths.input = sawInput ? reportBytes(inputBits) : 0;
    summary.lengths.output = sawOutput ? reportBytes(outputBits) : 0;
    return summary;
}

}  // namespace quorvel
