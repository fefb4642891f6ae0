#pragma once

#include <cstdint>
#include <span>

namespace quorvel {

// The instructions a search over names compares with: 16 bytes at a time (every x86-64 processor has
// them), or 32 where the processor has AVX2. Same answers either way.
enum class UnitScan : std::uint8_t { narrow, wide };

// The widest scan this processor runs.
UnitScan widestUnitScan();

// The first place in [first, last) where `needle` (not empty) occurs, or `last`. Candidates are found by
// comparing the needle's first and last unit with many places at once, so a pass over many names costs
// little more than reading them. For UTF-16 units and for names whose units all lie below 0x100, kept as
// bytes. A wide scan on a processor without AVX2 scans narrow.
template <typename Unit>
const Unit* findUnits(const Unit* first, const Unit* last, std::span<const Unit> needle, UnitScan scan);

extern template const char16_t* findUnits(const char16_t*, const char16_t*, std::span<const char16_t>,
                                          UnitScan);
extern template const std::uint8_t* findUnits(const std::uint8_t*, const std::uint8_t*,
                                              std::span<const std::uint8_t>, UnitScan);

}  // namespace quorvel
