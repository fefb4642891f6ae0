#pragma once

#include <cstdint>
#include <span>

#include "database/database_format.h"

namespace quorvel {

// The most memory the tables of a database file may ask for: 64 bytes per byte of the file and 16 MiB
// besides, and never more than 1 GiB. The sample catalogue of 2,000,000 models (a file of 90 MiB) asks for
// 195 MiB, 2.2 bytes per byte of file; a table of the most regular content (a permutation in order) deflates
// to a third, so a real catalogue stays far below 64. A directory that declares more cannot be a catalogue,
// and a small damaged file cannot make the program ask for gigabytes.
inline constexpr std::uint64_t kTableMemoryPerFileByte = 64;
inline constexpr std::uint64_t kTableMemoryAllowance = 16ull << 20;
inline constexpr std::uint64_t kTableMemoryCeiling = 1ull << 30;

// What loading the directory's tables takes: each record table's records and index arrays, each blob table's
// bytes and slack, as the growth policy sizes them.
std::uint64_t declaredTableMemory(std::span<const DirectoryEntry> entries);

// Whether the tables a directory declares stay within the ceiling for a file of `fileSize` bytes.
bool withinTableMemoryCeiling(std::span<const DirectoryEntry> entries, std::uint64_t fileSize);

}  // namespace quorvel
