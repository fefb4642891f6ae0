/*
 * Translates the catalogue's fixed-size table rows between stored bytes and plain structs, one
 * 32-bit word per field. Each struct has its stored size in kSize, a `read` that decodes a row and
 * a `write` that puts the same words back at the same offsets. Most reads fill the struct by
 * position, so the order of the fields, the offsets in `read` and those in `write` have to change
 * together. `write` checks no bounds: its target needs kSize bytes.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "database/byte_order.h"
#include "database/database_format.h"

namespace quorvel {

// The records of the catalogue tables, read from (and written to) their little-endian stored form.
// Every `read` takes a span of at least the record size; CodeDatabase guarantees it by the slot shapes.

inline constexpr std::uint32_t kNoMainBrand = 0xFFFFFFFFu;

// A brand, or an alias that refers to its main brand by that brand's id, not by its row number.
struct BrandRecord {
    static constexpr std::size_t kSize = 12;
    std::uint32_t brandId = 0;
    std::uint32_t mainBrandId = kNoMainBrand;
    // Index of a 16-bit unit in the string heap, where the text runs up to the next 0 unit. The
    // names of models and device types are stored the same way.
    std::uint32_t name = 0;

    bool isAlias() const { return mainBrandId != kNoMainBrand; }
    static BrandRecord read(std::span<const std::uint8_t> r) {
        return {readLe32(&r[0]), readLe32(&r[4]), readLe32(&r[8])};
    }
    void write(std::uint8_t* r) const {
        writeLe32(r, brandId);
        writeLe32(r + 4, mainBrandId);
        writeLe32(r + 8, name);
    }
};

struct ModelRecord {
    static constexpr std::size_t kSize = 28;
    std::uint32_t modelId = 0;
    std::uint32_t brandId = 0;
    // A search keeps the models that share a bit with its mask; a model with 0 here is left out of
    // the search order altogether.
    std::uint32_t typeMask = 0;
    // Together with a remote's family key this selects a code record; directCodeModule instead
    // adds a layout offset to it to get a module id.
    std::uint32_t codeNumber = 0;
    std::uint32_t name = 0;
    std::uint32_t reserved = 0;
    // Any value but 0 marks the model as having a key assignment. With 0, the first code record of
    // its code number decides.
    std::uint32_t keyAssignmentDocument = 0;

    static ModelRecord read(std::span<const std::uint8_t> r) {
        return {readLe32(&r[0]),  readLe32(&r[4]),  readLe32(&r[8]), readLe32(&r[12]),
                readLe32(&r[16]), readLe32(&r[20]), readLe32(&r[24])};
    }
    void write(std::uint8_t* r) const {
        // Listed in stored order: word i goes to byte 4 * i, so the last one fills bytes 24 to 27
        // of the 28.
        const std::array<std::uint32_t, 7> words{
            modelId, brandId, typeMask, codeNumber, name, reserved, keyAssignmentDocument};
        for (std::size_t i = 0; i < words.size(); ++i)
            writeLe32(r + 4 * i, words[i]);
    }
};

struct DeviceTypeRecord {
    static constexpr std::size_t kSize = 16;
    // Byte offset of boxPosition within the stored row: two words of 4 bytes come before it.
    static constexpr std::size_t kBoxPositionOffset = 8;
    std::uint32_t typeMask = 0;
    std::uint32_t reserved = 0;
    std::uint32_t boxPosition = 0;
    std::uint32_t name = 0;

    static DeviceTypeRecord read(std::span<const std::uint8_t> r) {
        return {readLe32(&r[0]), readLe32(&r[4]), readLe32(&r[8]), readLe32(&r[12])};
    }
    void write(std::uint8_t* r) const {
        writeLe32(r, typeMask);
        writeLe32(r + 4, reserved);
        writeLe32(r + 8, boxPosition);
        writeLe32(r + 12, name);
    }
};

// The code number and family key have to stay the first two words, because the code indexes read
// their keys straight from bytes 0 and 4 of a row without decoding the rest.
struct CodeRecord {
    static constexpr std::size_t kSize = 32;
    std::uint32_t codeNumber = 0;
    std::uint32_t familyKey = 0;
    // An id of 0 marks a slot without a module; codeModules passes over it when it checks that the
    // modules exist.
    std::array<std::uint32_t, 4> transmitModuleIds{};
    // A remote's layoutOffset is added to this to get the id of its layout module.
    std::uint32_t layoutBase = 0;
    std::uint32_t keyAssignmentDocument = 0;

    static CodeRecord read(std::span<const std::uint8_t> r) {
        return {readLe32(&r[0]),
                readLe32(&r[4]),
                {readLe32(&r[8]), readLe32(&r[12]), readLe32(&r[16]), readLe32(&r[20])},
                readLe32(&r[24]),
                readLe32(&r[28])};
    }
    void write(std::uint8_t* r) const {
        writeLe32(r, codeNumber);
        writeLe32(r + 4, familyKey);
        for (std::size_t i = 0; i < 4; ++i)
            writeLe32(r + 8 + 4 * i, transmitModuleIds[i]);
        writeLe32(r + 24, layoutBase);
        writeLe32(r + 28, keyAssignmentDocument);
    }
};

// remoteBuildParameters sets `special` for the remote with this id.
inline constexpr std::uint32_t kSpecialRemoteId = 0x33440124;

// Five words, the key labels, then five more words. The fixed offsets from 52 on hold only for
// eight labels: 20 + 4 * 8 = 52.
struct RemoteModelRecord {
    static constexpr std::size_t kSize = 72;
    std::uint32_t reserved = 0;
    std::uint32_t familyKey = 0;
    std::uint32_t layoutOffset = 0;
    std::uint32_t name = 0;
    // Kept exactly as stored, even above kMaxDeviceKeys; the queries limit it with keyCountOf
    // before they hand it out.
    std::uint32_t deviceKeyCount = 0;
    std::array<std::uint32_t, kMaxDeviceKeys> keyLabels{};
    std::uint32_t remoteId = 0;
    std::uint32_t baseBlockId = 0;
    std::uint32_t commonBlockId = 0;
    std::uint32_t commonModuleId = 0;
    std::uint32_t sharedLayout = 0;

    static RemoteModelRecord read(std::span<const std::uint8_t> r) {
        RemoteModelRecord m;
        m.reserved = readLe32(&r[0]);
        m.familyKey = readLe32(&r[4]);
        m.layoutOffset = readLe32(&r[8]);
        m.name = readLe32(&r[12]);
        m.deviceKeyCount = readLe32(&r[16]);
        for (std::size_t i = 0; i < kMaxDeviceKeys; ++i)
            m.keyLabels[i] = readLe32(&r[20 + 4 * i]);
        m.remoteId = readLe32(&r[52]);
        m.baseBlockId = readLe32(&r[56]);
        m.commonBlockId = readLe32(&r[60]);
        m.commonModuleId = readLe32(&r[64]);
        m.sharedLayout = readLe32(&r[68]);
        return m;
    }
    void write(std::uint8_t* r) const {
        writeLe32(r, reserved);
        writeLe32(r + 4, familyKey);
        writeLe32(r + 8, layoutOffset);
        writeLe32(r + 12, name);
        writeLe32(r + 16, deviceKeyCount);
        for (std::size_t i = 0; i < kMaxDeviceKeys; ++i)
            writeLe32(r + 20 + 4 * i, keyLabels[i]);
        writeLe32(r + 52, remoteId);
        writeLe32(r + 56, baseBlockId);
        writeLe32(r + 60, commonBlockId);
        writeLe32(r + 64, commonModuleId);
        writeLe32(r + 68, sharedLayout);
    }
};

struct MessageRecord {
    static constexpr std::size_t kSize = 20;
    std::uint32_t messageId = 0;
    std::uint32_t repeatInterval = 0;
    std::uint32_t text = 0;
    std::uint32_t picture = 0;
    std::uint32_t expiry = 0;

    static MessageRecord read(std::span<const std::uint8_t> r) {
        return {readLe32(&r[0]), readLe32(&r[4]), readLe32(&r[8]), readLe32(&r[12]), readLe32(&r[16])};
    }
    void write(std::uint8_t* r) const {
        writeLe32(r, messageId);
        writeLe32(r + 4, repeatInterval);
        writeLe32(r + 8, text);
        writeLe32(r + 12, picture);
        writeLe32(r + 16, expiry);
    }
};

// An entry of a module store: id, payload length L, then L bytes (a word that is not read and a zlib stream).
inline constexpr std::size_t kModuleEntryHeaderSize = 8;
// The part of the payload in front of the zlib stream. With L = 100, the stream is the 96 bytes
// from byte 12 of the entry.
inline constexpr std::size_t kModulePayloadPrefix = 4;

}  // namespace quorvel
