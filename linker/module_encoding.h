#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error_code.h"
#include "linker/module_formats.h"

namespace quorvel {

// Modules in a form to build and inspect from code: the catalogue source, the sample catalogue and the
// tests make module contents from these, and the readers' checks decide what decodes.

struct ObjectSection {
    std::uint16_t attributes = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> code;
    std::vector<RelocationRecord> relocations;
};

struct ObjectModule {
    std::vector<SymbolRecord> symbols;
    std::optional<ObjectSection> section;
};

struct LayoutModule {
    std::uint32_t flags = 0;
    // Four planes of equal length, the key count.
    std::array<std::vector<std::uint8_t>, kLayoutPlanes> planes;
};

struct BlockModule {
    BlockKind kind = BlockKind::base;
    std::uint32_t version = 0;
    std::array<std::uint32_t, 2> addresses{};
    std::array<std::vector<std::uint8_t>, 2> contents;
};

// Encoding fails with the reader's code when the module could not be read back: more than 65535 code
// bytes or relocations, planes of different lengths or 256 keys and more.
ErrorCode encodeObjectModule(const ObjectModule& module, std::vector<std::uint8_t>& bytes);
ErrorCode encodeLayoutModule(const LayoutModule& layout, std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> encodeBlock(const BlockModule& block);

std::optional<ObjectModule> decodeObjectModule(std::span<const std::uint8_t> bytes);
std::optional<LayoutModule> decodeLayoutModule(std::span<const std::uint8_t> bytes);
std::optional<BlockModule> decodeBlock(std::span<const std::uint8_t> bytes);

}  // namespace quorvel
