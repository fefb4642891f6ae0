/*
 * Converts modules between owned structures and the little-endian bytes of the module formats. The
 * encoders append header fields and records in the order the readers expect, and an object module
 * is read back before it is handed out. The decoders run the matching reader first and copy out of
 * its view only on success, so their results do not depend on the input bytes staying alive.
 */
#include "linker/module_encoding.h"

#include "database/byte_order.h"
#include "linker/linker_errors.h"

namespace quorvel {

namespace {

void appendWord(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    const std::size_t at = bytes.size();
    bytes.resize(at + 4);
    writeLe32(bytes.data() + at, value);
}

void appendHalf(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    const std::size_t at = bytes.size();
    bytes.resize(at + 2);
    writeLe16(bytes.data() + at, value);
}

}  // namespace

ErrorCode encodeObjectModule(const ObjectModule& module, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // Both sizes are stored in 16 bits, so 0x10000 code bytes would be written as length 0. The
    // reader accepts surplus bytes at the end and could pass such a module, so the test has to
    // come before the casts.
    if (module.section &&
        (module.section->code.size() > 0xFFFF || module.section->relocations.size() > 0xFFFF)) {
        return kLinkerTruncatedObjectModule;
    }
    appendWord(bytes, kObjectModuleTag);
    appendWord(bytes, kModuleFormatVersion);
    appendWord(bytes, static_cast<std::uint32_t>(module.symbols.size()));
    appendWord(bytes, module.section ? 1 : 0);
    for (const SymbolRecord& symbol : module.symbols) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kSymbolRecordSize);
        writeSymbolRecord(symbol, bytes.data() + at);
    }
    if (const auto& section = module.section) {
        appendHalf(bytes, section->attributes);
        appendHalf(bytes, section->address);
        appendHalf(bytes, static_cast<std::uint16_t>(section->code.size()));
        appendHalf(bytes, static_cast<std::uint16_t>(section->relocations.size()));
        // The four halves fill 8 of the header's 12 bytes. This word makes up the rest, and the
        // reader steps over it without looking at it.
        appendWord(bytes, 0);
        bytes.insert(bytes.end(), section->code.begin(), section->code.end());
        for (const RelocationRecord& relocation : section->relocations) {
            const std::size_t at = bytes.size();
            bytes.resize(at + kRelocationRecordSize);
            writeRelocationRecord(relocation, bytes.data() + at);
        }
    }
    // Reading back catches what the size test does not, such as a SYM relocation with index 3 in a
    // module of three symbols. The caller then gets an empty vector.
    ObjectModuleView check;
    if (const ErrorCode error = readObjectModule(bytes, check)) {
        bytes.clear();
        return error;
    }
    return kSuccess;
}

ErrorCode encodeLayoutModule(const LayoutModule& layout, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // The header holds a single key count, taken from plane 0. The reader cuts the planes apart by
    // it, so a plane of another length would shift those after it.
    const std::size_t keyCount = layout.planes[0].size();
    for (const auto& plane : layout.planes) {
        if (plane.size() != keyCount)
            return kLinkerTruncatedLayoutModule;
    }
    if (keyCount >= kLayoutKeyLimit)
        return kLinkerLayoutTooManyKeys;
    appendWord(bytes, kLayoutModuleTag);
    appendWord(bytes, kModuleFormatVersion);
    appendWord(bytes, static_cast<std::uint32_t>(keyCount));
    appendWord(bytes, layout.flags);
    for (const auto& plane : layout.planes)
        bytes.insert(bytes.end(), plane.begin(), plane.end());
    return kSuccess;
}

// Writes a 24-byte header of tag, version and an address and length per region, then both
// contents. Contents of 3 and 5 bytes give 32 bytes in all, the exact sum readBlock requires.
std::vector<std::uint8_t> encodeBlock(const BlockModule& block) {
    std::vector<std::uint8_t> bytes;
    appendWord(bytes, block.kind == BlockKind::base ? kBaseBlockTag : kCommonBlockTag);
    appendWord(bytes, block.version);
    for (std::size_t r = 0; r < 2; ++r) {
        appendWord(bytes, block.addresses[r]);
        appendWord(bytes, static_cast<std::uint32_t>(block.contents[r].size()));
    }
    for (const auto& contents : block.contents)
        bytes.insert(bytes.end(), contents.begin(), contents.end());
    return bytes;
}

// Surplus bytes after the last relocation and the final word of the section header are not carried
// over, so encoding the result again need not give the same bytes.
std::optional<ObjectModule> decodeObjectModule(std::span<const std::uint8_t> bytes) {
    ObjectModuleView view;
    if (readObjectModule(bytes, view))
        return std::nullopt;
    ObjectModule module;
    for (std::uint32_t i = 0; i < view.symbolCount; ++i)
        module.symbols.push_back(view.symbol(i));
    if (view.hasSection) {
        ObjectSection& section = module.section.emplace();
        section.attributes = view.section.attributes;
        section.address = view.section.address;
        section.code.assign(view.code.begin(), view.code.end());
        for (std::uint32_t i = 0; i < view.section.relocationCount; ++i) {
            section.relocations.push_back(view.relocation(i));
        }
    }
    return module;
}

std::optional<LayoutModule> decodeLayoutModule(std::span<const std::uint8_t> bytes) {
    LayoutModuleView view;
    if (readLayoutModule(bytes, view))
        return std::nullopt;
    LayoutModule layout;
    layout.flags = view.flags;
    for (std::size_t p = 0; p < kLayoutPlanes; ++p) {
        const auto plane = view.planes.subspan(p * view.keyCount, view.keyCount);
        layout.planes[p].assign(plane.begin(), plane.end());
    }
    return layout;
}

std::optional<BlockModule> decodeBlock(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4)
        return std::nullopt;
    // readBlock has to be told which kind to expect, so the tag is looked at here first to choose
    // it.
    const std::uint32_t tag = readLe32(bytes.data());
    if (tag != kBaseBlockTag && tag != kCommonBlockTag)
        return std::nullopt;
    BlockModule block;
    block.kind = tag == kBaseBlockTag ? BlockKind::base : BlockKind::common;
    BlockView view;
    if (readBlock(bytes, block.kind, view))
        return std::nullopt;
    // The whole version word is kept, not the 15 bits BlockView::version gives for a base block,
    // so encoding can restore it.
    block.version = view.versionWord;
    for (std::size_t r = 0; r < 2; ++r) {
        block.addresses[r] = view.regions[r].address;
        block.contents[r].assign(view.regions[r].contents.begin(), view.regions[r].contents.end());
    }
    return block;
}

}  // namespace quorvel
