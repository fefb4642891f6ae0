/*
 * Converts the header and the directory entries of the database file between stored bytes and
 * structs, and computes the checksum of each. Loading decodes the header first and compares its
 * checksum, then takes the directory checksum over the raw entry bytes. Nothing here rejects bad
 * input: magic, version, counts and checksums are compared by the caller. The functions share no
 * mutable state; encoding and decoding agree because both use the same offsets and scramble masks.
 */
#include "database/database_format.h"

#include <zlib.h>

#include <algorithm>

#include "build_settings.h"
#include "database/byte_order.h"

namespace quorvel {

namespace {

constexpr std::size_t kScrambledWords = 6;
constexpr std::size_t kFirstScrambledOffset = 8;

constexpr bool shiftsAreSound() {
    for (std::size_t i = 0; i < kScrambledWords; ++i) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such a count must not
        // compile.
        if (build::kDatabaseScrambleShifts[i] >= 32)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            // Equal shifts would give two words the same mask under every key.
            if (build::kDatabaseScrambleShifts[i] == build::kDatabaseScrambleShifts[j])
                return false;
        }
    }
    return true;
}
static_assert(std::size(build::kDatabaseScrambleShifts) == kScrambledWords);
static_assert(shiftsAreSound(), "the six scramble shift counts must differ and be below 32");

// Bits shifted past the top are lost and the low bits of the mask are zero, so a shift of 4 leaves
// the lowest 4 bits of its word as they were. A key of 0 scrambles nothing.
std::uint32_t scrambleMask(std::uint32_t key, std::size_t word) {
    return key << build::kDatabaseScrambleShifts[word];
}

// Byte offsets of the entry words that are kept, in DirectoryEntry order; 16, 20 and 32 to 44 are run time.
constexpr std::size_t kCountOffset = 0;
constexpr std::size_t kRecordSizeOffset = 4;
constexpr std::size_t kByteLengthOffset = 8;
constexpr std::size_t kDataOffsetOffset = 12;
constexpr std::size_t kDataStreamSizeOffset = 24;
constexpr std::size_t kIndexArrayCountOffset = 28;
constexpr std::size_t kIndexStreamSizesOffset = 48;
constexpr std::size_t kReservedOffset = 64;
constexpr std::size_t kTableDateOffset = 68;

std::uint32_t crc(std::uint32_t start, std::span<const std::uint8_t> bytes) {
    // zlib's crc32 takes an unsigned length; the spans here are far below 4 GiB (header and directory).
    return static_cast<std::uint32_t>(
        crc32(start, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

}  // namespace

// The result points into a constant table, so it stays valid and must not be freed. Slot 6, for
// example, gives nullptr, and the loader then accepts its record size as stored.
const SlotShape* slotShape(std::uint32_t slot) {
    const auto found = std::find_if(kSlotShapes.begin(), kSlotShapes.end(),
                                    [slot](const SlotShape& s) { return s.slot == slot; });
    return found == kSlotShapes.end() ? nullptr : &*found;
}

FileHeader decodeHeader(std::span<const std::uint8_t, kHeaderSize> bytes) {
    FileHeader header;
    header.magic = readLe32(&bytes[0]);
    header.key = readLe32(&bytes[4]);
    std::array<std::uint32_t, kScrambledWords> words{};
    for (std::size_t i = 0; i < kScrambledWords; ++i) {
        // XOR with the same mask undoes the scrambling, which is why the key, itself stored plain,
        // has to be read before this loop. The six words lie at 8, 12, 16, 20, 24 and 28.
        words[i] = readLe32(&bytes[kFirstScrambledOffset + 4 * i]) ^ scrambleMask(header.key, i);
    }
    header.headerChecksum = words[0];
    header.formatVersion = words[1];
    header.reserved1 = words[2];
    header.reserved2 = words[3];
    header.tableCount = words[4];
    header.directoryChecksum = words[5];
    std::copy_n(&bytes[32], header.reservedBytes.size(), header.reservedBytes.begin());
    return header;
}

namespace {

// The word order here must match the one decodeHeader assigns from. The plain form serves only the
// checksum.
void storeHeader(const FileHeader& header, std::span<std::uint8_t, kHeaderSize> bytes, bool scramble) {
    writeLe32(&bytes[0], header.magic);
    writeLe32(&bytes[4], header.key);
    const std::array<std::uint32_t, kScrambledWords> words{header.headerChecksum, header.formatVersion,
                                                           header.reserved1,      header.reserved2,
                                                           header.tableCount,     header.directoryChecksum};
    for (std::size_t i = 0; i < kScrambledWords; ++i) {
        const std::uint32_t mask = scramble ? scrambleMask(header.key, i) : 0;
        writeLe32(&bytes[kFirstScrambledOffset + 4 * i], words[i] ^ mask);
    }
    std::copy(header.reservedBytes.begin(), header.reservedBytes.end(), &bytes[32]);
}

}  // namespace

void encodeHeader(const FileHeader& header, std::span<std::uint8_t, kHeaderSize> bytes) {
    storeHeader(header, bytes, true);
}

std::uint32_t computeHeaderChecksum(const FileHeader& header) {
    FileHeader plain = header;
    // The checksum cannot cover itself. All other fields count, so a writer must set the key,
    // table count and directory checksum before calling this.
    plain.headerChecksum = 0;
    std::array<std::uint8_t, kHeaderSize> bytes{};
    storeHeader(plain, bytes, false);
    return crc(build::kDatabaseHeaderCrcStart, bytes);
}

// Takes in the run-time words too, so it needs the bytes from the file, not re-encoded entries.
std::uint32_t computeDirectoryChecksum(std::span<const std::uint8_t> directory) {
    return crc(build::kDatabaseDirectoryCrcStart, directory);
}

DirectoryEntry decodeDirectoryEntry(std::span<const std::uint8_t, kDirectoryEntrySize> bytes) {
    DirectoryEntry entry;
    entry.count = readLe32(&bytes[kCountOffset]);
    entry.recordSize = readLe32(&bytes[kRecordSizeOffset]);
    entry.byteLength = readLe32(&bytes[kByteLengthOffset]);
    entry.dataOffset = readLe32(&bytes[kDataOffsetOffset]);
    entry.dataStreamSize = readLe32(&bytes[kDataStreamSizeOffset]);
    entry.indexArrayCount = readLe32(&bytes[kIndexArrayCountOffset]);
    // All four sizes are read, at 48, 52, 56 and 60, whatever indexArrayCount says; the loader
    // checks that count before using it as a bound.
    for (std::size_t j = 0; j < kMaxIndexArrays; ++j) {
        entry.indexStreamSizes[j] = readLe32(&bytes[kIndexStreamSizesOffset + 4 * j]);
    }
    entry.reserved = readLe32(&bytes[kReservedOffset]);
    entry.tableDate = readLe32(&bytes[kTableDateOffset]);
    return entry;
}

void encodeDirectoryEntry(const DirectoryEntry& entry, std::span<std::uint8_t, kDirectoryEntrySize> bytes) {
    // Clears bytes 16 to 23 and 32 to 47, which no write below reaches. Otherwise leftovers in the
    // caller's buffer would enter the file and its directory checksum.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    writeLe32(&bytes[kCountOffset], entry.count);
    writeLe32(&bytes[kRecordSizeOffset], entry.recordSize);
    writeLe32(&bytes[kByteLengthOffset], entry.byteLength);
    writeLe32(&bytes[kDataOffsetOffset], entry.dataOffset);
    writeLe32(&bytes[kDataStreamSizeOffset], entry.dataStreamSize);
    writeLe32(&bytes[kIndexArrayCountOffset], entry.indexArrayCount);
    for (std::size_t j = 0; j < kMaxIndexArrays; ++j) {
        writeLe32(&bytes[kIndexStreamSizesOffset + 4 * j], entry.indexStreamSizes[j]);
    }
    writeLe32(&bytes[kReservedOffset], entry.reserved);
    writeLe32(&bytes[kTableDateOffset], entry.tableDate);
}

}  // namespace quorvel
