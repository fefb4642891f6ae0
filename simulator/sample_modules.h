#pragma once

#include <cstdint>
#include <vector>

#include "core/error_code.h"
#include "simulator/sample_remotes.h"
#include "simulator/seeded_random.h"

namespace quorvel {

// The module contents of the sample catalogue, made up from a seeded sequence. They are built to link:
// the common module is the remote's program table (see sample_remotes.h for where it keeps the device
// codes), transmit modules enter exactly one entry symbol each, layouts name only the transmit modules
// their codes have.

// Which of a code's four transmit modules a layout uses (the code record fills exactly these).
enum class TransmitUse : std::uint8_t { first, firstTwo, firstAndThird };

std::vector<std::uint8_t> sampleCommonModule(const SampleRemoteModel& remote, SeededRandom& random);
std::vector<std::uint8_t> sampleTransmitModule(std::uint32_t moduleId, SeededRandom& random);
std::vector<std::uint8_t> sampleLayoutModule(TransmitUse use, bool shift, SeededRandom& random);
// Base or common block of a G1 remote: its version word in the first two bytes of region 0.
std::vector<std::uint8_t> sampleBlock(const SampleRemoteModel& remote, bool base, SeededRandom& random);
// A direct code block for a G2 remote: even length, placeholders at bytes 0, 2, 4 and 6.
std::vector<std::uint8_t> sampleDirectCode(const SampleRemoteModel& remote, std::uint32_t codeNumber,
                                           SeededRandom& random);

// The keys of every sample layout; the shared layout merges up to key 28.
inline constexpr std::size_t kSampleLayoutKeys = 30;

}  // namespace quorvel
