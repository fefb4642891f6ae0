#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel {

enum class RemoteFamily : std::uint8_t { g1 = 1, g2 = 2 };

// The family keys of the sample catalogue's code records and remote models.
inline constexpr std::uint32_t kSampleFamilyKeyG1 = 1;
inline constexpr std::uint32_t kSampleFamilyKeyG2 = 2;

// Where a G1 remote's program keeps what identification reads back. The base and common blocks carry
// their version as the little-endian word at the start of their region 0; the user image starts with the
// length word, followed by ten 4-byte code fields of which fields 1 to 8 hold the model ids of device
// keys 1 to 8 (high half word, then low half word, each little-endian). Code read k returns fields 2k
// and 2k + 1.
inline constexpr std::uint32_t kG1CodeTableOffset = 2;
inline constexpr std::uint32_t kG1CodeFields = 10;
inline constexpr std::uint32_t kG1CodeFieldSize = 4;

struct G1MemoryMap {
    // Region 0 and region 1 of the base block, region 0 of the common block (address, length).
    std::uint32_t baseStart = 0;
    std::uint32_t baseLength = 0;
    std::uint32_t baseRegion1Start = 0;
    std::uint32_t baseRegion1Length = 0;
    std::uint32_t commonStart = 0;
    std::uint32_t commonLength = 0;
    // The user image: the common module's absolute address, and the last address it may reach.
    std::uint32_t userStart = 0;
    std::uint32_t userLimit = 0;
};

struct G2MemoryMap {
    std::uint8_t identityByte = 0;            // bits 8 to 15 of the remote id, sent in the identity reply
    std::uint8_t statusHigh = 0;              // high byte of the status word
    std::vector<std::uint32_t> regionStarts;  // byte addresses, even; their count is the region count
    std::uint32_t regionLength = 0;           // bytes each region may hold
    std::uint32_t blockSize = 0;              // bytes per write block, even
    std::uint32_t extraStart = 0;
};

// One remote model of the sample catalogue, with the facts its simulated remote must share with the
// catalogue so that images built for it fit the remote.
struct SampleRemoteModel {
    std::string_view profile;  // the simulator's built-in profile for this remote
    std::string_view name;
    RemoteFamily family = RemoteFamily::g1;
    std::uint32_t remoteId = 0;
    std::uint32_t keyCount = 0;
    bool sharedLayout = false;
    std::uint32_t layoutOffset = 0;
    // G1: the versions the catalogue's blocks carry. G2: id0 and id1 of the identity reply.
    std::uint32_t version0 = 0;
    std::uint32_t version1 = 0;
    G1MemoryMap g1;
    G2MemoryMap g2;
};

// The six remote models, G1 first; the first of each family is the default profile of that family.
std::span<const SampleRemoteModel> sampleRemoteModels();
const SampleRemoteModel* findSampleRemote(std::string_view profile);

// The remote id a G2 remote reports with these identity parts, as identification composes it.
std::uint32_t g2RemoteId(std::uint8_t identityByte, std::size_t regionCount, std::uint8_t statusHigh);

}  // namespace quorvel
