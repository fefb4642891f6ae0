/*
 * Reads and writes the fixed-size little-endian records of modules and checks whole modules before
 * giving out views into them. Each module reader resets its view, tests tag and sizes, and only
 * then cuts spans from the bytes, so the order of the tests keeps the reads in bounds. The views
 * own nothing. After an error a view may be empty or partly filled, so the returned code must be
 * looked at first.
 */
#include "linker/module_formats.h"

#include <algorithm>
#include <cstring>

#include "database/byte_order.h"
#include "linker/linker_errors.h"

namespace quorvel {

std::string_view SymbolRecord::nameView() const {
    const auto end = std::find(name.begin(), name.end(), '\0');
    return std::string_view(name.data(), static_cast<std::size_t>(end - name.begin()));
}

void SymbolRecord::setName(std::string_view text) {
    // Clearing the whole field first matters because writeSymbolRecord stores all 32 bytes, so the
    // tail of a longer earlier name would otherwise reach the module.
    name.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), kSymbolNameSize - 1), name.begin());
}

// Reads 40 bytes without a bounds check, which is left to the caller. The name field is copied
// whole, including whatever follows its NUL.
SymbolRecord readSymbolRecord(const std::uint8_t* bytes) {
    SymbolRecord symbol;
    symbol.attributes = readLe16(bytes);
    symbol.section = readLe16(bytes + 2);
    symbol.value = readLe16(bytes + 4);
    symbol.number = readLe16(bytes + 6);
    std::memcpy(symbol.name.data(), bytes + 8, kSymbolNameSize);
    return symbol;
}

void writeSymbolRecord(const SymbolRecord& symbol, std::uint8_t* bytes) {
    writeLe16(bytes, symbol.attributes);
    writeLe16(bytes + 2, symbol.section);
    writeLe16(bytes + 4, symbol.value);
    writeLe16(bytes + 6, symbol.number);
    std::memcpy(bytes + 8, symbol.name.data(), kSymbolNameSize);
}

RelocationRecord readRelocationRecord(const std::uint8_t* bytes) {
    // The values are matched to the fields by position, so this list must follow the declaration
    // order of RelocationRecord.
    return {readLe16(bytes), bytes[2], bytes[3], readLe16(bytes + 4), readLe16(bytes + 6)};
}

void writeRelocationRecord(const RelocationRecord& relocation, std::uint8_t* bytes) {
    writeLe16(bytes, relocation.address);
    bytes[2] = relocation.type;
    bytes[3] = relocation.targetKind;
    writeLe16(bytes + 4, relocation.index);
    writeLe16(bytes + 6, relocation.addend);
}

ErrorCode readObjectModule(std::span<const std::uint8_t> bytes, ObjectModuleView& module) {
    module = {};
    // The size test comes first so that the two reads stay in bounds. Fewer than 8 bytes count as
    // a bad module, while 8 to 15 bytes with the right tag and version count as a truncated one.
    if (bytes.size() < 8 || readLe32(bytes.data()) != kObjectModuleTag ||
        readLe32(bytes.data() + 4) != kModuleFormatVersion) {
        return kLinkerBadObjectModule;
    }
    if (bytes.size() < kObjectHeaderSize)
        return kLinkerTruncatedObjectModule;
    // The count is held in 64 bits because the file may state any 32-bit value. 107374183 symbols
    // of 40 bytes come to 4294967320, which 32 bits would cut to 24 and let pass.
    const std::uint64_t symbolCount = readLe32(bytes.data() + 8);
    const std::uint32_t sectionCount = readLe32(bytes.data() + 12);
    if (sectionCount > 1)
        return kLinkerMultipleSections;

    std::uint64_t offset = kObjectHeaderSize;
    const std::uint64_t symbolsSize = symbolCount * kSymbolRecordSize;
    // Comparing with the bytes that remain cannot wrap, since offset is already known to be at
    // most the size.
    if (symbolsSize > bytes.size() - offset)
        return kLinkerTruncatedObjectModule;
    module.symbolCount = static_cast<std::uint32_t>(symbolCount);
    module.symbolBytes = bytes.subspan(offset, symbolsSize);
    offset += symbolsSize;
    if (sectionCount == 0)
        return kSuccess;

    if (kSectionHeaderSize > bytes.size() - offset)
        return kLinkerTruncatedObjectModule;
    const std::uint8_t* header = bytes.data() + offset;
    module.hasSection = true;
    module.section = {readLe16(header), readLe16(header + 2), readLe16(header + 4), readLe16(header + 6)};
    offset += kSectionHeaderSize;
    const std::uint64_t relocationsSize =
        std::uint64_t{module.section.relocationCount} * kRelocationRecordSize;
    if (module.section.length + relocationsSize > bytes.size() - offset)
        return kLinkerTruncatedObjectModule;
    module.code = bytes.subspan(offset, module.section.length);
    module.relocationBytes = bytes.subspan(offset + module.section.length, relocationsSize);

    // Done once here so that users of the view can pass the index of a SYM relocation to symbol().
    // The index of a relocation without the SYM bit is not checked.
    for (std::uint32_t i = 0; i < module.section.relocationCount; ++i) {
        const RelocationRecord relocation = module.relocation(i);
        if ((relocation.targetKind & kTargetSym) && relocation.index >= module.symbolCount) {
            return kLinkerRelocationSymbolIndex;
        }
    }
    return kSuccess;
}

ErrorCode readLayoutModule(std::span<const std::uint8_t> bytes, LayoutModuleView& layout) {
    layout = {};
    if (bytes.size() < 8 || readLe32(bytes.data()) != kLayoutModuleTag ||
        readLe32(bytes.data() + 4) != kModuleFormatVersion) {
        return kLinkerBadLayoutModule;
    }
    if (bytes.size() < kLayoutHeaderSize)
        return kLinkerTruncatedLayoutModule;
    const std::uint32_t keyCount = readLe32(bytes.data() + 8);
    // Tested before the multiplication, which bounds the planes to 4 * 255 = 1020 bytes.
    if (keyCount >= kLayoutKeyLimit)
        return kLinkerLayoutTooManyKeys;
    const std::size_t planesSize = kLayoutPlanes * keyCount;
    if (planesSize > bytes.size() - kLayoutHeaderSize)
        return kLinkerTruncatedLayoutModule;
    layout.keyCount = keyCount;
    layout.flags = readLe32(bytes.data() + 12);
    layout.planes = bytes.subspan(kLayoutHeaderSize, planesSize);
    return kSuccess;
}

ErrorCode readBlock(std::span<const std::uint8_t> bytes, BlockKind kind, BlockView& block) {
    block = {};
    const bool base = kind == BlockKind::base;
    if (bytes.size() < 4 || readLe32(bytes.data()) != (base ? kBaseBlockTag : kCommonBlockTag)) {
        return base ? kLinkerBadBaseBlockTag : kLinkerBadCommonBlockTag;
    }
    const ErrorCode badLength = base ? kLinkerBadBaseBlockLength : kLinkerBadCommonBlockLength;
    if (bytes.size() < kBlockHeaderSize)
        return badLength;
    const std::uint64_t length0 = readLe32(bytes.data() + 12);
    const std::uint64_t length1 = readLe32(bytes.data() + 20);
    // The sum is formed in 64 bits, so two large lengths cannot wrap to a matching size. Unlike
    // the object and layout readers, this one also refuses surplus bytes.
    if (kBlockHeaderSize + length0 + length1 != bytes.size())
        return badLength;
    block.versionWord = readLe32(bytes.data() + 4);
    block.regions[0] = {readLe32(bytes.data() + 8), bytes.subspan(kBlockHeaderSize, length0)};
    block.regions[1] = {readLe32(bytes.data() + 16), bytes.subspan(kBlockHeaderSize + length0, length1)};
    return kSuccess;
}

}  // namespace quorvel
