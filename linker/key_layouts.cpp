/*
 * Places the device keys' layouts in the linked image, compressed, under the names Layout01,
 * Layout02 and so on. Either each distinct layout module gets its own section, or a shared-layout
 * remote gets a single section merged from two device keys' layouts. Both ways go through
 * loadLayout, which reads a module into the key's buffer and replaces its transmit module numbers
 * with slots, so transmitSlots must be filled in beforehand. Both also use compressed_ as their
 * work area.
 */
#include <algorithm>
#include <cstdio>

#include "linker/linker_errors.h"
#include "linker/remote_image.h"

namespace quorvel {

namespace {

constexpr std::uint16_t kLayoutNameAttributes = kAttrPub | kAttrRom;
constexpr std::uint16_t kLayoutSectionAttributes = kAttrRel | kAttrRom;
constexpr std::size_t kMergedKeys = 29;

struct MergeEntry {
    std::uint8_t deviceKey;  // 1 or 2
    std::uint8_t key;        // key number in that device key's layout, from 1
};

// Key e + 1 of the merged layout of a shared-layout remote.
constexpr MergeEntry kMergeTable[kMergedKeys] = {
    {1, 11}, {2, 11}, {2, 25}, {2, 19}, {2, 13}, {2, 2},  {2, 3},  {2, 4},  {2, 5},  {2, 6},
    {2, 7},  {2, 8},  {2, 9},  {2, 10}, {2, 1},  {2, 24}, {2, 26}, {2, 16}, {2, 22}, {2, 18},
    {2, 20}, {1, 15}, {2, 17}, {1, 21}, {2, 23}, {2, 28}, {1, 12}, {1, 2},  {1, 14},
};

// Bits 5 and 6 are ignored, so 9F, BF, DF and FF all match.
bool isSpecialReference(std::uint8_t byte) {
    return (byte & 0x9F) == 0x9F;
}

}  // namespace

// With `add` the compressed layout goes into the linker's current section, which the caller must
// have started. Without it the patched layout just stays in keyBuffers_[key] for addSharedLayout
// to merge.
ErrorCode RemoteImage::loadLayout(std::size_t key, bool add) {
    if (key >= kDeviceKeys)
        return kNotFound;
    DeviceKeyRecord& record = keys_[key];
    linker_.trace("Load Layout %d, %d\n", static_cast<int>(key), record.layoutModuleId);
    ModuleBuffer& buffer = keyBuffers_[key];
    if (const ErrorCode error = database_.module(ModuleStore::second, record.layoutModuleId, buffer))
        return error;
    LayoutModuleView layout;
    if (const ErrorCode error = readLayoutModule(buffer.content(), layout))
        return error;
    if (layout.flags & kLayoutShiftFlag) {
        // addKeyLayouts loads a module used by several keys only once, so the bit is set here for
        // every key that shares it.
        for (std::size_t k = 0; k < kDeviceKeys; ++k) {
            if (keys_[k].layoutModuleId == record.layoutModuleId)
                maskShift_ |= 1u << k;
        }
    }
    // Plane 0 names the code's transmit modules 0 to 3; the image needs their slots.
    std::uint8_t* plane0 = buffer.data.data() + kLayoutHeaderSize;
    for (std::size_t k = 0; k < layout.keyCount; ++k) {
        const std::uint8_t b = plane0[k];
        // These bytes name no transmit module. Their low four bits are 15, which the check below
        // would refuse.
        if (isSpecialReference(b))
            continue;
        const unsigned module = b & 0x0F;
        if (module >= 4)
            return layoutReferenceError(static_cast<unsigned>(key), b);
        // The high four bits stay and the slot takes the place of the module number: with
        // transmitSlots[2] = 7, byte 0x42 becomes 0x47.
        plane0[k] = static_cast<std::uint8_t>((b & 0xF0) + (record.transmitSlots[module] & 0xFF));
    }
    if (!add)
        return kSuccess;
    const std::size_t length = compressLayout(layout.planes, compressed_);
    return linker_.addCode(std::span<const std::uint8_t>(compressed_.data(), length));
}

ErrorCode RemoteImage::addKeyLayouts() {
    // True until the first layout has been placed, despite its name.
    bool firstPlaced = true;
    for (std::size_t i = 0; i < kDeviceKeys; ++i) {
        const std::uint32_t id = keys_[i].layoutModuleId;
        if (id == kUnset)
            continue;
        // An earlier key with the same module has already placed this layout and defined this
        // key's name as well.
        if (std::any_of(keys_.begin(), keys_.begin() + i,
                        [&](const auto& k) { return k.layoutModuleId == id; })) {
            continue;
        }
        // The section comes first because the names below refer to it and loadLayout adds its code
        // to it.
        if (const ErrorCode error = linker_.startSection(kLayoutSectionAttributes, 0xFFFF))
            return error;
        const auto section = static_cast<std::uint16_t>(linker_.currentSection());
        for (std::size_t t = i; t < kDeviceKeys; ++t) {
            // Keys sharing this layout name it; keys without one follow the first layout placed.
            const std::uint32_t other = keys_[t].layoutModuleId;
            // With layouts A, none, B, A on the first four keys, A's section gets Layout01,
            // Layout02 and Layout04, and B's section gets only Layout03.
            if (t != i && other != id && !(firstPlaced && other == kUnset))
                continue;
            if (const ErrorCode error = defineNumbered("Layout%02u", static_cast<unsigned>(t + 1),
                                                       kLayoutNameAttributes, section, 0)) {
                return error;
            }
        }
        if (const ErrorCode error = loadLayout(i, true))
            return error;
        firstPlaced = false;
    }
    return kSuccess;
}

ErrorCode RemoteImage::addSharedLayout() {
    // kDeviceKeys means that no key with a layout has been found yet.
    std::size_t first = kDeviceKeys;
    for (std::size_t k = 0; k < kDeviceKeys; ++k) {
        if (keys_[k].layoutModuleId == kUnset)
            continue;
        if (first == kDeviceKeys)
            first = k;
        // Keys that share a module are still loaded one by one, because the merge reads a buffer
        // per device key and each is patched with that key's own slots.
        if (const ErrorCode error = loadLayout(k, false))
            return error;
    }
    // Merging without any layout would send whatever a buffer last held.
    if (first == kDeviceKeys)
        return kLinkerNoSharedLayout;
    for (std::size_t k = 0; k < kDeviceKeys; ++k) {
        // The merge table reads device keys 1 and 2 whether or not they have a layout, so an empty
        // one borrows the first layout loaded.
        if (keys_[k].layoutModuleId == kUnset)
            keyBuffers_[k] = keyBuffers_[first];
    }

    std::array<std::uint8_t, kLayoutPlanes * kMergedKeys> merged;
    for (std::size_t e = 0; e < kMergedKeys; ++e) {
        const MergeEntry entry = kMergeTable[e];
        LayoutModuleView layout;
        readLayoutModule(keyBuffers_[entry.deviceKey - 1u].content(), layout);
        // Each plane of the source layout holds keyCount bytes.
        if (entry.key > layout.keyCount)
            return kLinkerSharedLayoutTooShort;
        for (std::size_t p = 0; p < kLayoutPlanes; ++p) {
            // Keys count from 1 and planes lie one after another: the first entry, {1, 11}, copies
            // byte p * keyCount + 10 of device key 1 to merged[p * 29].
            merged[p * kMergedKeys + e] = layout.planes[p * layout.keyCount + entry.key - 1u];
        }
    }
    const std::size_t length = compressLayout(merged, compressed_);
    if (const ErrorCode error = linker_.startSection(kLayoutSectionAttributes, 0xFFFF))
        return error;
    const auto section = static_cast<std::uint16_t>(linker_.currentSection());
    // All device keys name the same section, since the merged layout serves every one of them.
    for (unsigned key = 1; key <= kDeviceKeys; ++key) {
        if (const ErrorCode error = defineNumbered("Layout%02u", key, kLayoutNameAttributes, section, 0))
            return error;
    }
    return linker_.addCode(std::span<const std::uint8_t>(compressed_.data(), length));
}

}  // namespace quorvel
