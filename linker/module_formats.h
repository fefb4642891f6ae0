#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error_code.h"

namespace quorvel {

// The four ASCII tags at the start of an unpacked module, read as little-endian words.
inline constexpr std::uint32_t kObjectModuleTag = 0x6F634350;  // "PCco"
inline constexpr std::uint32_t kLayoutModuleTag = 0x61644350;  // "PCda"
inline constexpr std::uint32_t kBaseBlockTag = 0x62624350;     // "PCbb"
inline constexpr std::uint32_t kCommonBlockTag = 0x63634350;   // "PCcc"
inline constexpr std::uint32_t kModuleFormatVersion = 0x100;

// Attribute bits of symbols and sections.
inline constexpr std::uint16_t kAttrCos = 0x0001;
inline constexpr std::uint16_t kAttrRom = 0x0002;
inline constexpr std::uint16_t kAttrRam = 0x0004;
inline constexpr std::uint16_t kAttrOpt = 0x0008;
inline constexpr std::uint16_t kAttrAbs = 0x0100;
inline constexpr std::uint16_t kAttrRel = 0x0200;
inline constexpr std::uint16_t kAttrExt = 0x0400;
inline constexpr std::uint16_t kAttrPub = 0x0800;
inline constexpr std::uint16_t kAttrLoc = 0x1000;

// Target kinds of a relocation.
inline constexpr std::uint8_t kTargetSec = 0x80;
inline constexpr std::uint8_t kTargetSym = 0x40;
inline constexpr std::uint8_t kTargetCur = 0x20;

// Relocation types.
inline constexpr std::uint8_t kRelocByte = 1;
inline constexpr std::uint8_t kRelocLow = 2;
inline constexpr std::uint8_t kRelocHigh = 3;
inline constexpr std::uint8_t kRelocWord = 4;
inline constexpr std::uint8_t kRelocWordReversed = 5;
inline constexpr std::uint8_t kRelocWord12 = 6;
inline constexpr std::uint8_t kRelocSplitWord = 7;

inline constexpr std::uint16_t kNoSection = 0xFFFF;
inline constexpr std::uint16_t kNoNumber = 0xFFFF;

inline constexpr std::size_t kSymbolNameSize = 32;
inline constexpr std::size_t kSymbolRecordSize = 40;
inline constexpr std::size_t kRelocationRecordSize = 8;
inline constexpr std::size_t kSectionHeaderSize = 12;
inline constexpr std::size_t kObjectHeaderSize = 16;
inline constexpr std::size_t kLayoutHeaderSize = 16;
inline constexpr std::size_t kBlockHeaderSize = 24;
inline constexpr std::size_t kLayoutPlanes = 4;
inline constexpr std::uint32_t kLayoutKeyLimit = 256;
inline constexpr std::uint32_t kLayoutShiftFlag = 0x1;

// A symbol as modules carry it and as the linker keeps it.
struct SymbolRecord {
    std::uint16_t attributes = 0;
    std::uint16_t section = kNoSection;
    std::uint16_t value = 0;
    std::uint16_t number = kNoNumber;
    std::array<char, kSymbolNameSize> name{};

    // The name up to its NUL; a name field without one is taken whole.
    std::string_view nameView() const;
    // Copies at most 31 characters and terminates with NUL.
    void setName(std::string_view text);
};

struct RelocationRecord {
    std::uint16_t address = 0;
    std::uint8_t type = 0;
    std::uint8_t targetKind = 0;
    std::uint16_t index = 0;
    std::uint16_t addend = 0;
};

struct SectionHeader {
    std::uint16_t attributes = 0;
    std::uint16_t address = 0;
    std::uint16_t length = 0;
    std::uint16_t relocationCount = 0;
};

SymbolRecord readSymbolRecord(const std::uint8_t* bytes);
void writeSymbolRecord(const SymbolRecord& symbol, std::uint8_t* bytes);
RelocationRecord readRelocationRecord(const std::uint8_t* bytes);
void writeRelocationRecord(const RelocationRecord& relocation, std::uint8_t* bytes);

// A checked view into the unpacked bytes of an object module; valid while those bytes are.
struct ObjectModuleView {
    std::uint32_t symbolCount = 0;
    bool hasSection = false;
    SectionHeader section;
    std::span<const std::uint8_t> code;

    std::span<const std::uint8_t> symbolBytes;
    std::span<const std::uint8_t> relocationBytes;

    SymbolRecord symbol(std::uint32_t index) const {
        return readSymbolRecord(symbolBytes.data() + index * kSymbolRecordSize);
    }
    RelocationRecord relocation(std::uint32_t index) const {
        return readRelocationRecord(relocationBytes.data() + index * kRelocationRecordSize);
    }
};

// Checks tag and version, that every record lies inside the bytes, that there is at most one section, and
// that every SYM relocation names one of the module's symbols.
ErrorCode readObjectModule(std::span<const std::uint8_t> bytes, ObjectModuleView& module);

struct LayoutModuleView {
    std::uint32_t keyCount = 0;
    std::uint32_t flags = 0;
    std::span<const std::uint8_t> planes;  // keyCount bytes per plane, four planes
};

ErrorCode readLayoutModule(std::span<const std::uint8_t> bytes, LayoutModuleView& layout);

enum class BlockKind { base, common };

struct BlockRegion {
    std::uint32_t address = 0;
    std::span<const std::uint8_t> contents;
};

struct BlockView {
    std::uint32_t versionWord = 0;
    std::array<BlockRegion, 2> regions;

    // The version compared with the remote's: a base block counts only its low 15 bits.
    std::uint32_t version(BlockKind kind) const {
        return kind == BlockKind::base ? versionWord & 0x7FFF : versionWord;
    }
};

ErrorCode readBlock(std::span<const std::uint8_t> bytes, BlockKind kind, BlockView& block);

}  // namespace quorvel
