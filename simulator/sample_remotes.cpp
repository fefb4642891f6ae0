/*
 * Holds the fixed table of simulated remotes and finds them by profile. The list is built on first
 * use and kept until the program ends, so the span and pointers handed out stay valid and are not
 * the caller's to free. g2RemoteId works without the table, but the literal ids of the G2 rows
 * must agree with it, so a change to a row's identity parts means a new id too.
 */
#include "simulator/sample_remotes.h"

namespace quorvel {

namespace {

// One memory map for the G1 models: base block at the bottom and top of memory, common block above it,
// the user image in between.
constexpr G1MemoryMap kG1Map{0x0000, 0x0800, 0x7C00, 0x0200, 0x0800, 0x0600, 0x1000, 0x7BFF};

const std::vector<SampleRemoteModel>& models() {
    static const std::vector<SampleRemoteModel> list = [] {
        std::vector<SampleRemoteModel> m;
        m.push_back({"g1", "QR-4 Classic", RemoteFamily::g1, 0x47310104, 4, false, 0, 3, 2, kG1Map, {}});
        m.push_back({"g1-duo", "QR-2 Duo", RemoteFamily::g1, 0x47310102, 2, true, 0, 3, 2, kG1Map, {}});
        m.push_back(
            {"g1-six", "QR-6 Studio", RemoteFamily::g1, 0x47310106, 6, false, 0x8000, 4, 5, kG1Map, {}});
        // Regions start 0x200 apart, which is also their length, so they adjoin without overlap:
        // six of them cover 0x2000 to 0x2BFF.
        const auto g2 = [](std::uint8_t identity, std::uint8_t statusHigh, std::size_t regions,
                           std::uint32_t blockSize) {
            G2MemoryMap map{identity, statusHigh, {}, 0x0200, blockSize, 0x7000};
            for (std::size_t r = 0; r < regions; ++r)
                map.regionStarts.push_back(0x2000 + 0x200 * r);
            return map;
        };
        // G2 remote ids follow from their identity parts (see g2RemoteId).
        m.push_back({"g2",
                     "QX-3 Lite",
                     RemoteFamily::g2,
                     0x33440103,
                     3,
                     false,
                     0x100000,
                     3,
                     2,
                     {},
                     g2(0x01, 0x00, 3, 64)});
        // The G2 layout offsets lie 0x100000 apart, so sums of offset and code number cannot
        // coincide between models while code numbers stay below that.
        m.push_back({"g2-six",
                     "QX-6 Max",
                     RemoteFamily::g2,
                     0x33440216,
                     6,
                     false,
                     0x200000,
                     4,
                     6,
                     {},
                     g2(0x02, 0x10, 6, 32)});
        m.push_back({"g2-special",
                     "QX-2 Split",
                     RemoteFamily::g2,
                     0x33440124,
                     2,
                     false,
                     0x300000,
                     7,
                     5,
                     {},
                     g2(0x01, 0x20, 4, 64)});
        return m;
    }();
    return list;
}

}  // namespace

std::span<const SampleRemoteModel> sampleRemoteModels() {
    return models();
}

const SampleRemoteModel* findSampleRemote(std::string_view profile) {
    for (const auto& model : models())
        if (model.profile == profile)
            return &model;
    return nullptr;
}

std::uint32_t g2RemoteId(std::uint8_t identityByte, std::size_t regionCount, std::uint8_t statusHigh) {
    // Bits 0 and 1 of the status count only when bits 4 and 5 are both clear: 0x13 gives 0x10, but
    // 0x03 stays 0x03. The result is ORed into the same byte as the region count, so identity 0x02
    // with 6 regions and status 0x10 gives 0x33440216.
    std::uint32_t h = statusHigh;
    if ((h & 0x30) != 0)
        h &= 0x3C;
    return 0x33440000u | (std::uint32_t{identityByte} << 8) | static_cast<std::uint32_t>(regionCount & 0xFF) |
           (h & 0x3F);
}

}  // namespace quorvel
