/*
 * Generates the bytes of catalogue modules: relocatable object modules, key layouts, G1 memory
 * blocks and G2 direct code. Object modules, layouts and blocks are filled in as structures and
 * then encoded, while direct code is assembled as plain bytes. Nothing is kept between calls
 * except the caller's SeededRandom, which every public function advances. The same seed therefore
 * repeats the same bytes only if the calls come in the same order with the same arguments, and one
 * draw more or less shifts the values drawn after it.
 */
#include "simulator/sample_modules.h"

#include <cstdio>
#include <string>

#include "linker/module_encoding.h"

namespace quorvel {

namespace {

std::uint8_t byteOf(SeededRandom& random) {
    return static_cast<std::uint8_t>(random.next());
}

// Gives 0 to bound - 1, so callers add their minimum: 30 + below(random, 28) spans 30 to 57. The
// bound must not be 0, which would divide by zero.
std::uint32_t below(SeededRandom& random, std::uint32_t bound) {
    return static_cast<std::uint32_t>(random.next() % bound);
}

SymbolRecord symbol(std::uint16_t attributes, std::uint16_t section, std::uint16_t value,
                    const std::string& name) {
    SymbolRecord record;
    record.attributes = attributes;
    record.section = section;
    record.value = value;
    record.number = kNoNumber;
    record.setName(name);
    return record;
}

std::string numbered(const char* format, unsigned number) {
    char text[32];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

void putWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Plausible program bytes: short instruction-like groups rather than noise, so they compress as code does.
void appendProgram(std::vector<std::uint8_t>& code, std::size_t length, SeededRandom& random) {
    static constexpr std::uint8_t kOpcodes[] = {0x20, 0x4C, 0x60, 0x85, 0xA5, 0xA9, 0xC9, 0xD0, 0xE8, 0xF0};
    while (length > 0) {
        code.push_back(kOpcodes[below(random, sizeof kOpcodes)]);
        --length;
        // Operands (0 to 2) count against the same length as opcodes, so the last group is cut
        // short where needed and exactly the requested number of bytes is appended.
        for (std::uint32_t operands = below(random, 3); operands > 0 && length > 0; --operands, --length)
            code.push_back(byteOf(random));
    }
}

std::vector<std::uint8_t> encoded(const ObjectModule& module) {
    std::vector<std::uint8_t> bytes;
    encodeObjectModule(module, bytes);  // the shapes here are always encodable
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> sampleCommonModule(const SampleRemoteModel& remote, SeededRandom& random) {
    ObjectModule module;
    // A name's position in this list is also its symbol index, which the relocations below rely
    // on: 0 to 15 are the model id halves, 16 to 31 Tx, 32 to 39 Layout, 40 to 47 Macro, 48 and 49
    // the masks. Any other symbol must be added after them.
    std::vector<std::string> externals;
    for (unsigned key = 1; key <= 8; ++key) {
        externals.push_back(numbered("Model%dH", key));
        externals.push_back(numbered("Model%dL", key));
    }
    for (unsigned slot = 1; slot <= 16; ++slot)
        externals.push_back(numbered("Tx%02d", slot));
    for (unsigned key = 1; key <= 8; ++key)
        externals.push_back(numbered("Layout%02d", key));
    for (unsigned key = 1; key <= 8; ++key)
        externals.push_back(numbered("Macro%02d", key));
    externals.push_back("MASK_MEMO");
    externals.push_back("MASK_SHIFT");
    for (const std::string& name : externals)
        module.symbols.push_back(symbol(kAttrExt, kNoSection, 0, name));
    module.symbols.push_back(
        symbol(kAttrAbs, kNoSection, static_cast<std::uint16_t>(remote.g1.userLimit), "LAST_ADD_COMMON"));

    ObjectSection section;
    section.attributes = kAttrAbs | kAttrRom;
    section.address = static_cast<std::uint16_t>(remote.g1.userStart);
    // The length word, then the ten code fields: fields 1 to 8 are the model ids of the device keys.
    section.code.assign(kG1CodeTableOffset + kG1CodeFields * kG1CodeFieldSize, 0xFF);
    putWord(section.code, 0, 0);
    const auto reference = [&](std::size_t at, std::size_t symbolIndex) {
        section.relocations.push_back({static_cast<std::uint16_t>(at), kRelocWord, kTargetSym,
                                       static_cast<std::uint16_t>(symbolIndex), 0});
    };
    // Two words per device key, high half first. The offset skips the length word and field 0:
    // Model1H lands at 6, Model1L at 8 and Model8L at 36, so fields 0 and 9 keep their 0xFF fill.
    for (std::size_t half = 0; half < 16; ++half) {
        const std::size_t at = kG1CodeTableOffset + kG1CodeFieldSize + 2 * half;
        putWord(section.code, at, 0);
        reference(at, half);
    }
    // The table through which the remote's program finds transmit modules, layouts, macros and masks.
    for (std::size_t i = 16; i < externals.size(); ++i) {
        // The size is read before the two placeholder bytes are added, so the relocation points at
        // the first of them. Entries start at offset 42, and 34 of them put the program at offset
        // 110.
        reference(section.code.size(), i);
        section.code.push_back(0);
        section.code.push_back(0);
    }
    appendProgram(section.code, 160 + below(random, 96), random);
    module.section = std::move(section);
    return encoded(module);
}

std::vector<std::uint8_t> sampleTransmitModule(std::uint32_t moduleId, SeededRandom& random) {
    ObjectModule module;
    // Entry names must differ between modules: two public definitions of one name do not link.
    module.symbols.push_back(symbol(kAttrPub | kAttrRel | kAttrRom, 0, 0, numbered("IR_%05X", moduleId)));
    ObjectSection section;
    section.attributes = kAttrRel | kAttrRom;
    // Header: protocol, carrier, pointer to the timing table, repeat and bit counts.
    constexpr std::uint16_t kTimingTable = 8;
    // Draws in a braced list run left to right, which keeps the sequence the same on every
    // compiler; as function arguments their order would be unspecified.
    section.code = {static_cast<std::uint8_t>(1 + below(random, 40)),
                    static_cast<std::uint8_t>(30 + below(random, 28)),
                    0,
                    0,
                    static_cast<std::uint8_t>(below(random, 4)),
                    static_cast<std::uint8_t>(8 + below(random, 25)),
                    0x00,
                    0x00};
    // The zero bytes at offsets 2 and 3 become the address of this section plus 8, the first byte
    // after the header. If the header grows, kTimingTable must grow with it.
    section.relocations.push_back({2, kRelocWord, kTargetCur, 0, kTimingTable});
    const std::uint32_t pairs = 6 + below(random, 20);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        const auto mark = static_cast<std::uint16_t>(200 + below(random, 2400));
        section.code.push_back(static_cast<std::uint8_t>(mark));
        section.code.push_back(static_cast<std::uint8_t>(mark >> 8));
    }
    appendProgram(section.code, 12 + below(random, 40), random);
    module.section = std::move(section);
    return encoded(module);
}

std::vector<std::uint8_t> sampleLayoutModule(TransmitUse use, bool shift, SeededRandom& random) {
    LayoutModule layout;
    layout.flags = shift ? kLayoutShiftFlag : 0;
    for (auto& plane : layout.planes)
        plane.resize(kSampleLayoutKeys);
    // Starts at 63 or less and advances only for used keys, so 30 keys reach 92 at most and the
    // byte never wraps.
    std::uint8_t command = byteOf(random) & 0x3F;
    for (std::size_t key = 0; key < kSampleLayoutKeys; ++key) {
        if (below(random, 7) == 0) {
            // An unused key: the special reference and no command.
            layout.planes[0][key] = 0xFF;
            layout.planes[1][key] = 0xFF;
            layout.planes[2][key] = 0xFF;
            layout.planes[3][key] = 0xFF;
            continue;
        }
        // Index 0 stays in about two of three cases, and the alternative depends on the use, so
        // firstAndThird never yields 1. TransmitUse::first makes no draw here, so the use also
        // affects the values drawn later.
        std::uint8_t transmit = 0;
        if (use == TransmitUse::firstTwo && below(random, 3) == 0)
            transmit = 1;
        if (use == TransmitUse::firstAndThird && below(random, 3) == 0)
            transmit = 2;
        layout.planes[0][key] = static_cast<std::uint8_t>((below(random, 8) << 4) | transmit);
        layout.planes[1][key] = command++;
        layout.planes[2][key] = below(random, 4) == 0 ? byteOf(random) : 0x00;
        layout.planes[3][key] = static_cast<std::uint8_t>(below(random, 3));
    }
    std::vector<std::uint8_t> bytes;
    encodeLayoutModule(layout, bytes);
    return bytes;
}

std::vector<std::uint8_t> sampleBlock(const SampleRemoteModel& remote, bool base, SeededRandom& random) {
    const G1MemoryMap& map = remote.g1;
    BlockModule block;
    block.kind = base ? BlockKind::base : BlockKind::common;
    // A base block's version counts 15 bits: the top bit is set to show that only those are compared.
    block.version = base ? 0x8000 | remote.version0 : remote.version1;
    block.addresses = {base ? map.baseStart : map.commonStart, base ? map.baseRegion1Start : 0};
    const std::uint32_t length0 = base ? map.baseLength : map.commonLength;
    block.contents[0].reserve(length0);
    block.contents[0].push_back(0);
    block.contents[0].push_back(0);
    // The two version bytes count towards region 0: a length of 0x0800 leaves 0x07FE program
    // bytes. A length below 2 would wrap around.
    appendProgram(block.contents[0], length0 - 2, random);
    // The region holds the version without the top bit: a version0 of 3 is 0x8003 in the block's
    // version field but 03 00 in memory.
    putWord(block.contents[0], 0, static_cast<std::uint16_t>(block.version & (base ? 0x7FFF : 0xFFFF)));
    if (base)
        appendProgram(block.contents[1], map.baseRegion1Length, random);
    return encodeBlock(block);
}

std::vector<std::uint8_t> sampleDirectCode(const SampleRemoteModel& remote, std::uint32_t codeNumber,
                                           SeededRandom& random) {
    // Even, so that the remote's word-wise region check covers every byte.
    const std::uint32_t length = 24 + 2 * below(random, 37);
    std::vector<std::uint8_t> code;
    code.reserve(length);
    // With a length of 24 to 96, one byte is enough to hold it and the 8 header bytes always fit.
    // Code 1000 with 3 keys and length 40 starts 00 E8 00 03 00 03 00 28.
    const std::uint8_t header[4] = {
        static_cast<std::uint8_t>(codeNumber), static_cast<std::uint8_t>(codeNumber >> 8),
        static_cast<std::uint8_t>(remote.keyCount), static_cast<std::uint8_t>(length)};
    for (std::uint8_t h : header) {
        code.push_back(0);  // placeholder for a byte of the model id
        code.push_back(h);
    }
    appendProgram(code, length - code.size(), random);
    return code;
}

}  // namespace quorvel
