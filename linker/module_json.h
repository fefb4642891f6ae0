#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error_code.h"

namespace quorvel {

// The readable form of module contents in a catalogue source: an object with exactly one of the keys
// "object" (an object module), "layout" (a layout module) or "block" (a base or common block). Attribute
// bits and target kinds are lists of their trace names ("ABS", "PUB", "SYM", ...), relocation types their
// names ("WORD", ...); bits and types without a name are given as numbers. Bytes are hex strings in which
// blanks are ignored.
//
// moduleFromJson fills `bytes` with the module contents, or returns kCatalogueBadField with a detail text
// naming the field at fault (paths are relative to `entry`).
ErrorCode moduleFromJson(const nlohmann::json& entry, std::vector<std::uint8_t>& bytes, std::string& detail);

// The readable form of module contents, or nothing when they are not a module that reads back to exactly
// these bytes (code blocks, damaged modules), which stay hex.
std::optional<nlohmann::json> moduleToJson(std::span<const std::uint8_t> bytes);

}  // namespace quorvel
