/*
 * Builds the linked image of a remote from the models assigned to its keys. buildLinkedImage()
 * runs prepareLinkedBuild() first, because that fills the parameters, key records, transmit table
 * and key mask which linkUserImage() reads. linkUserImage() resets the linker, adds symbols and
 * modules in an order that fixes section numbers and addresses, links, and leaves the length word
 * and checksum to finishImage(). loadBlock() writes into the same linker image, so a later link
 * wipes what it loaded.
 */
#include <cstdio>

#include "database/byte_order.h"
#include "linker/image_sums.h"
#include "linker/linker_errors.h"
#include "linker/remote_image.h"

namespace quorvel {

namespace {

constexpr std::uint16_t kModelSymbolAttributes = kAttrAbs | kAttrCos;
constexpr std::uint16_t kGeneratedNameAttributes = kAttrPub | kAttrRom;
constexpr std::uint16_t kMaskAttributes = kAttrAbs | kAttrPub | kAttrCos;
constexpr std::uint16_t kGeneratedSectionAttributes = kAttrRel | kAttrRom;
// Passed for relative sections, where startSection() ignores the address.
constexpr std::uint16_t kAnyAddress = 0xFFFF;
// All eight macros name one empty macro.
constexpr std::uint8_t kEmptyMacro[] = {0xFE, 0xFF};

}  // namespace

// Caps the stored count at kDeviceKeys, so that the result can bound loops over the key arrays.
std::size_t RemoteImage::keyCount() const {
    return parameters_.keyCount < kDeviceKeys ? parameters_.keyCount : kDeviceKeys;
}

ErrorCode RemoteImage::defineNumbered(const char* format, unsigned number, std::uint16_t attributes,
                                      std::uint16_t section, std::uint16_t value) {
    char name[kSymbolNameSize];
    std::snprintf(name, sizeof name, format, number);
    return linker_.defineSymbol(attributes, section, value, kNoNumber, name);
}

// Copies the regions of a stored block into the linker's image and reports their bounds and the
// version. A block that is not found gets an error of its own for each kind; other database errors
// pass through unchanged.
ErrorCode RemoteImage::loadBlock(BlockKind kind, std::uint32_t remoteId, BlockLoad& load) {
    load = {};
    const bool base = kind == BlockKind::base;
    const ErrorCode found =
        base ? database_.baseBlock(remoteId, blockBuffer_) : database_.commonBlock(remoteId, blockBuffer_);
    if (found == kNotFound)
        return base ? kLinkerMissingBaseBlock : kLinkerMissingCommonBlock;
    if (found)
        return found;
    BlockView block;
    if (const ErrorCode error = readBlock(blockBuffer_.content(), kind, block))
        return error;
    // Checks the regions before the first copy, so a block that does not fit leaves the image
    // untouched. The 64-bit sum cannot wrap: 0x10 bytes at 0x7FF0 end exactly at the limit and
    // pass, 0x11 bytes fail.
    for (const BlockRegion& region : block.regions) {
        if (!region.contents.empty() && std::uint64_t{region.address} + region.contents.size() > kImageSize) {
            return base ? kLinkerBaseBlockOutsideImage : kLinkerCommonBlockOutsideImage;
        }
    }
    load.version = block.version(kind);
    for (std::size_t r = 0; r < 2; ++r) {
        const BlockRegion& region = block.regions[r];
        load.regionStarts[r] = region.address;
        // The end is inclusive: 0x10 bytes at 0x100 end at 0x10F, and an empty region there ends
        // at 0xFF.
        load.regionEnds[r] = region.address + static_cast<std::uint32_t>(region.contents.size()) - 1;
        if (!region.contents.empty()) {
            std::copy(region.contents.begin(), region.contents.end(),
                      linker_.image().begin() + region.address);
        }
    }
    return kSuccess;
}

// Lists the keys of the mask by their number from 1, so 0x5 gives "#1, #3". The message is stored
// in texts_ here, and the returned code only says that it is ready.
ErrorCode RemoteImage::reportUnsupported(std::uint32_t unsupportedKeys) {
    char16_t list[64];
    std::size_t length = 0;
    unsigned count = 0;
    for (unsigned i = 0; i < kDeviceKeys; ++i) {
        if (!(unsupportedKeys & (1u << i)))
            continue;
        if (count++ > 0) {
            list[length++] = u',';
            list[length++] = u' ';
        }
        list[length++] = u'#';
        // One character per number, which holds for up to nine keys.
        list[length++] = static_cast<char16_t>(u'1' + i);
    }
    texts_.setFormattedMessage(count == 1 ? kCategoryUnsupportedCode : kCategoryUnsupportedCodes,
                               std::u16string_view(list, length));
    return kPreparedMessage;
}

// Fills the state that linkUserImage() works from. After an error that state may be half filled,
// so it must not be linked.
ErrorCode RemoteImage::prepareLinkedBuild(std::uint32_t remoteId, const ModelIds& modelIds) {
    parameters_ = database_.remoteBuildParameters(remoteId);
    if (!parameters_.found)
        return kNotFound;
    transmitTable_.fill(0);
    const std::size_t keys = keyCount();
    std::size_t assigned = 0;
    for (std::size_t i = 0; i < kDeviceKeys; ++i) {
        keys_[i] = {};
        keyModelIds_[i] = kNoModel;
        if (modelIds[i] != kNoModel)
            ++assigned;
        if (i < keys)
            keys_[i].modelId = keyModelIds_[i] = modelIds[i];
    }
    if (assigned > parameters_.keyCount)
        return kCategoryTooMuchMemo;

    // Keys without a model repeat a neighbour's, so that every key the remote has does something.
    if (keys_[0].modelId == kNoModel) {
        // The first key takes the first model found to its right, and the loop below then copies
        // from left to right. Models -, A, -, B become A, A, A, B; without any model the keys stay
        // empty and are skipped later.
        for (std::size_t i = 1; i < kDeviceKeys; ++i) {
            if (keys_[i].modelId != kNoModel) {
                keys_[0].modelId = keys_[i].modelId;
                break;
            }
        }
    }
    for (std::size_t i = 1; i < kDeviceKeys; ++i) {
        // keyModelIds_ is not changed here, so it still tells assigned models from repeated ones.
        if (keys_[i].modelId == kNoModel)
            keys_[i].modelId = keys_[i - 1].modelId;
    }

    maskMemo_ = 0;
    maskShift_ = 0;
    std::uint32_t unsupported = 0;
    bool transmitTableFull = false;
    for (std::size_t i = 0; i < keys; ++i) {
        DeviceKeyRecord& key = keys_[i];
        if (key.modelId == kNoModel)
            continue;
        const CodeModules modules =
            database_.codeModules(key.modelId, parameters_.familyKey, parameters_.layoutOffset);
        key.layoutModuleId = modules.layoutModuleId;
        key.transmitModuleIds = modules.transmitModuleIds;
        // Tests the caller's list, not the key record, so a key that merely repeats a neighbour's
        // model is not reported as unsupported.
        if (!modules.complete && modelIds[i] != kNoModel)
            unsupported |= 1u << i;
        if (modules.result != kSuccess)
            continue;
        for (std::size_t j = 0; j < 4; ++j) {
            const std::uint32_t id = key.transmitModuleIds[j];
            if (id == 0 || id == kUnset)
                continue;
            std::size_t slot = 0;
            // Looks through the whole table for the module before taking a free slot, so that keys
            // sharing a module share its slot. If two keys use module 70, it is linked once and
            // both records hold the same slot number.
            while (slot < kTransmitSlots && transmitTable_[slot] != id)
                ++slot;
            if (slot == kTransmitSlots) {
                slot = 0;
                while (slot < kTransmitSlots && transmitTable_[slot] != 0)
                    ++slot;
            }
            if (slot == kTransmitSlots) {
                // Leaves only the inner loop. The remaining keys are still examined, so the list
                // of unsupported keys is complete, and that message takes precedence over the full
                // table.
                transmitTableFull = true;
                break;
            }
            transmitTable_[slot] = id;
            key.transmitSlots[j] = static_cast<std::uint32_t>(slot);
        }
    }
    for (std::size_t i = 0; i < keys; ++i) {
        // One bit for each key with a model of its own: models on the first and third key give
        // 0x5. Repeated models do not count.
        if (modelIds[i] != kNoModel)
            maskMemo_ |= 1u << i;
    }
    if (unsupported)
        return reportUnsupported(unsupported);
    // Layouts naming a module without a slot would send the remote a wrong image.
    if (transmitTableFull)
        return kLinkerTransmitTableFull;
    return kSuccess;
}

// Each call reuses objectBuffer_, so a module has to be added to the linker before the next one is
// unpacked.
ErrorCode RemoteImage::unpackObjectModule(std::uint32_t moduleId) {
    linker_.trace("Load Tx %d\n", moduleId);
    return database_.module(ModuleStore::first, moduleId, objectBuffer_);
}

// Links each transmit module once and gives it the name of its slot, counted from 1: slot 0
// becomes Tx01. With an empty table no such name is defined.
ErrorCode RemoteImage::addTransmitModules() {
    bool first = true;
    for (std::size_t k = 0; k < kTransmitSlots; ++k) {
        if (transmitTable_[k] == 0)
            continue;
        // This section gets no code of its own, so the section that the module opens next starts
        // at the same address. addModule() counts the module's section numbers from the current
        // section, which makes number 0 refer to this one.
        if (const ErrorCode error = linker_.startSection(kGeneratedSectionAttributes, kAnyAddress))
            return error;
        const std::size_t before = linker_.symbolCount();
        if (const ErrorCode error = unpackObjectModule(transmitTable_[k]))
            return error;
        if (const ErrorCode error = linker_.addModule(objectBuffer_.content()))
            return error;
        // The new symbol must stand at index before, where it is read next. A symbol that merges
        // with an existing entry does not raise the count and is refused here too.
        if (linker_.symbolCount() != before + 1)
            return kLinkerTransmitSymbolCount;
        // The module's entry symbol gets the public alias of its slot.
        const SymbolRecord entry = *linker_.symbolAt(static_cast<std::int64_t>(before));
        // With the public bit, addSymbol() fills in an entry that has only been referenced so far,
        // and it rejects a second definition of the name.
        const auto attributes = static_cast<std::uint16_t>(entry.attributes | kAttrPub);
        if (const ErrorCode error = defineNumbered("Tx%02u", static_cast<unsigned>(k + 1), attributes,
                                                   entry.section, entry.value)) {
            return error;
        }
        // The free names are defined in one go, since defining a public name again for the next
        // module would fail.
        if (!first)
            continue;
        first = false;
        // The names of the free slots point to the first transmit module.
        for (std::size_t m = 0; m < kTransmitSlots; ++m) {
            if (transmitTable_[m] != 0)
                continue;
            if (const ErrorCode error = defineNumbered("Tx%02u", static_cast<unsigned>(m + 1), attributes,
                                                       entry.section, entry.value)) {
                return error;
            }
        }
    }
    return kSuccess;
}

// Runs the whole link from an empty linker. It relies on the state left by prepareLinkedBuild().
ErrorCode RemoteImage::linkUserImage(LinkedImage& result) {
    linker_.reset();
    result = {};
    for (unsigned key = 1; key <= kDeviceKeys; ++key) {
        const std::uint32_t model = keyModelIds_[key - 1];
        // Splits the 32-bit model id over two 16-bit symbols: 0x00012345 gives Model1H = 1 and
        // Model1L = 0x2345. The symbols are absolute, so linking does not shift them. A key
        // without a model of its own yields the halves of kNoModel, not its neighbour's id.
        if (const ErrorCode error = defineNumbered("Model%uH", key, kModelSymbolAttributes, kNoSection,
                                                   static_cast<std::uint16_t>(model >> 16))) {
            return error;
        }
        if (const ErrorCode error = defineNumbered("Model%uL", key, kModelSymbolAttributes, kNoSection,
                                                   static_cast<std::uint16_t>(model))) {
            return error;
        }
    }

    // The common module comes first because the linker accepts only an absolute section as its
    // first, and the later sections follow on from that one's address.
    const ErrorCode common = unpackObjectModule(parameters_.commonModuleId);
    if (common == kNotFound)
        return kLinkerMissingCommonModule;
    if (common)
        return common;
    if (const ErrorCode error = linker_.addModule(objectBuffer_.content()))
        return error;

    if (const ErrorCode error = linker_.startSection(kGeneratedSectionAttributes, kAnyAddress))
        return error;
    // The section is opened before its code is added, as the names need its number. They share
    // offset 0, where the empty macro is placed below.
    const auto macroSection = static_cast<std::uint16_t>(linker_.currentSection());
    for (unsigned macro = 1; macro <= kDeviceKeys; ++macro) {
        if (const ErrorCode error =
                defineNumbered("Macro%02u", macro, kGeneratedNameAttributes, macroSection, 0)) {
            return error;
        }
    }
    if (const ErrorCode error = linker_.addCode(kEmptyMacro))
        return error;

    if (const ErrorCode error = addTransmitModules())
        return error;
    if (const ErrorCode error = parameters_.sharedLayout ? addSharedLayout() : addKeyLayouts())
        return error;
    // Both masks have to be defined before link(), which patches references with the values the
    // symbols have by then.
    if (const ErrorCode error = linker_.defineSymbol(
            kMaskAttributes, kNoSection, static_cast<std::uint16_t>(maskMemo_), kNoNumber, "MASK_MEMO")) {
        return error;
    }
    if (const ErrorCode error = linker_.defineSymbol(
            kMaskAttributes, kNoSection, static_cast<std::uint16_t>(maskShift_), kNoNumber, "MASK_SHIFT")) {
        return error;
    }
    if (const ErrorCode error = linker_.link())
        return error;

    // Taken before finishImage() moves the end, so padding and checksum do not count against the
    // limit. The result is returned only afterwards, so an image that exceeds the limit is still
    // finished and described in result. A limit of zero or below means there is none.
    const ErrorCode limit = (linker_.addressLimit() > 0 && linker_.imageEnd() > linker_.addressLimit())
                                ? kLinkerAddressLimitExceeded
                                : kSuccess;
    if (const ErrorCode error = finishImage(result))
        return error;
    return limit;
}

// Completes the linked bytes with length and checksum. For example, start 0x100 and end 0x1FE give
// an end of 0x1FF, a length word of 0x80 + 1 = 0x81 that counts the checksum word, and a final end
// of 0x201.
ErrorCode RemoteImage::finishImage(LinkedImage& result) {
    const std::int32_t start = linker_.imageStart();
    std::int32_t end = linker_.imageEnd();
    // An odd inclusive end lets code that starts at an even address fill whole 16-bit words.
    if (end % 2 == 0)
        ++end;
    // The length word at the start and the checksum word after the end must both lie in the image.
    if (end <= start || end + 2 >= static_cast<std::int32_t>(kImageSize))
        return kLinkerSectionOutsideImage;
    const auto image = linker_.image();
    // Has to be written before the sum is taken, because the summed range begins at this word.
    writeLe16(image.data() + start, static_cast<std::uint16_t>((end - start + 1) / 2 + 1));
    const std::uint16_t sum = g1BlockSum(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
    // Rotates the sum left by one bit and stores its negative: 0x8001 becomes 0x0003 and is stored
    // as 0xFFFD.
    const auto rotated = static_cast<std::uint16_t>((sum << 1) | (sum >> 15));
    writeLe16(image.data() + end + 1, static_cast<std::uint16_t>(-rotated));
    end += 2;
    linker_.setImageEnd(end);
    result.imageFirst = static_cast<std::uint32_t>(start);
    // Extends the range to the last byte of its 32-byte block: an end of 0x201 gives 0x21F.
    result.imageLast = (static_cast<std::uint32_t>(end) & 0xFFE0) + 0x1F;
    return kSuccess;
}

ErrorCode RemoteImage::buildLinkedImage(std::uint32_t remoteId, const ModelIds& modelIds,
                                        LinkedImage& result) {
    // Cleared here as well, so that a failed preparation does not leave the values of an earlier
    // build.
    result = {};
    if (const ErrorCode error = prepareLinkedBuild(remoteId, modelIds))
        return error;
    return linkUserImage(result);
}

// Returns a view from the address to the end of the image, or an empty one beyond it. It does not
// copy, so its bytes change with the next link.
std::span<const std::uint8_t> RemoteImage::bytesAt(std::uint32_t address) const {
    const auto image = linker_.image();
    return address < kImageSize ? std::span<const std::uint8_t>(image).subspan(address)
                                : std::span<const std::uint8_t>();
}

std::uint16_t RemoteImage::g1BlockSum(std::uint32_t from, std::uint32_t to) const {
    // The qualification is needed because the member of the same name hides the free function.
    return quorvel::g1BlockSum(linker_.image(), from, to);
}

std::uint8_t RemoteImage::complementSum(std::uint32_t from, std::uint32_t to) const {
    return quorvel::complementSum(linker_.image(), from, to);
}

}  // namespace quorvel
