#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// The container "db.dat": a 48-byte header, a directory of up to 32 table descriptors of 72 bytes, and per
// table one zlib stream of its records followed by the zlib streams of its index arrays.
inline constexpr std::uint32_t kDatabaseMagic = 0x46444D50;  // "PMDF"
inline constexpr std::uint32_t kDatabaseFormatVersion = 0x4FE50000;
inline constexpr std::size_t kHeaderSize = 48;
inline constexpr std::size_t kDirectoryEntrySize = 72;
inline constexpr std::uint32_t kMaxTables = 32;
inline constexpr std::uint32_t kMaxIndexArrays = 4;
inline constexpr std::uint32_t kDirectoryReservedValue = 256;
// A blob table keeps this much room beyond its bytes.
inline constexpr std::uint32_t kBlobSlack = 0x8000;
// Compressed bytes are read into the staging buffer in pieces of at most this size.
inline constexpr std::size_t kStagingPiece = 0x2000000;
inline constexpr std::size_t kMaxDeviceKeys = 8;

// The table slots the program gives a meaning to.
namespace slot {
inline constexpr std::uint32_t kBrands = 0;
inline constexpr std::uint32_t kModels = 1;
inline constexpr std::uint32_t kDeviceTypes = 2;
inline constexpr std::uint32_t kCodes = 3;
inline constexpr std::uint32_t kRemotes = 4;
inline constexpr std::uint32_t kMessages = 5;
inline constexpr std::uint32_t kStrings = 16;
inline constexpr std::uint32_t kFirstModules = 17;
inline constexpr std::uint32_t kSecondModules = 18;
inline constexpr std::uint32_t kPictures = 19;
}  // namespace slot

// What a slot with a meaning holds: its record size (0 = blob table), the index arrays an empty database
// gives it, and how many of them the queries read (a loaded table must have at least those).
struct SlotShape {
    std::uint32_t slot;
    std::uint32_t recordSize;
    std::uint32_t indexArrays;
    std::uint32_t indexArraysRead;
};

inline constexpr std::array<SlotShape, 10> kSlotShapes{{
    {slot::kBrands, 12, 2, 2},
    {slot::kModels, 28, 4, 2},
    {slot::kDeviceTypes, 16, 0, 0},
    {slot::kCodes, 32, 0, 0},
    {slot::kRemotes, 72, 0, 0},
    {slot::kMessages, 20, 0, 0},
    {slot::kStrings, 2, 0, 0},
    {slot::kFirstModules, 0, 0, 0},
    {slot::kSecondModules, 0, 0, 0},
    {slot::kPictures, 1, 0, 0},
}};

// nullptr for a slot without a meaning.
const SlotShape* slotShape(std::uint32_t slot);

// The header with its scrambled words in plain form.
struct FileHeader {
    std::uint32_t magic = kDatabaseMagic;
    std::uint32_t key = 0;
    std::uint32_t headerChecksum = 0;
    std::uint32_t formatVersion = kDatabaseFormatVersion;
    std::uint32_t reserved1 = 1;
    std::uint32_t reserved2 = 0;
    std::uint32_t tableCount = 0;
    std::uint32_t directoryChecksum = 0;
    std::array<std::uint8_t, 16> reservedBytes{};
};

// Reads 48 stored bytes, unscrambling the words at offsets 8 to 28 with the key.
FileHeader decodeHeader(std::span<const std::uint8_t, kHeaderSize> bytes);
// Stores a header, scrambling the words at offsets 8 to 28.
void encodeHeader(const FileHeader& header, std::span<std::uint8_t, kHeaderSize> bytes);
// CRC-32 of the unscrambled header with its checksum word set to 0, from the header starting value.
std::uint32_t computeHeaderChecksum(const FileHeader& header);
// CRC-32 of the directory bytes as stored, from the directory starting value.
std::uint32_t computeDirectoryChecksum(std::span<const std::uint8_t> directory);

// A directory entry as stored; the run-time words (pointers and capacity) are not kept.
struct DirectoryEntry {
    std::uint32_t count = 0;
    std::uint32_t recordSize = 0;
    std::uint32_t byteLength = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t dataStreamSize = 0;
    std::uint32_t indexArrayCount = 0;
    std::array<std::uint32_t, kMaxIndexArrays> indexStreamSizes{};
    std::uint32_t reserved = kDirectoryReservedValue;
    std::uint32_t tableDate = 0;

    bool isBlobTable() const { return recordSize == 0; }
};

DirectoryEntry decodeDirectoryEntry(std::span<const std::uint8_t, kDirectoryEntrySize> bytes);
// Stores an entry with its run-time words 0.
void encodeDirectoryEntry(const DirectoryEntry& entry, std::span<std::uint8_t, kDirectoryEntrySize> bytes);

}  // namespace quorvel
