#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// The instructions a search over names compares with: 16 bytes at a time (every x86-64 processor has
// them), or 32 where the processor has AVX2. Same answers either way.
enum class UnitScan : std::uint8_t { narrow, wide };

// The widest scan this processor runs.
UnitScan widestUnitScan();

// The two places of a needle that are compared with many places of the text at once; a place that
// matches both is checked whole. The rarer their units are in the text, the fewer places are checked.
struct NeedleProbes {
    std::size_t first = 0;
    std::size_t second = 0;
};

// The first place in [first, last) where `needle` (not empty) occurs, or `last`. A pass over many names
// costs little more than reading them once. For UTF-16 units and for names whose units all lie below
// 0x100, kept as bytes. A wide scan on a processor without AVX2 scans narrow. The probes lie within the
// needle.
template <typename Unit>
const Unit* findUnits(const Unit* first, const Unit* last, std::span<const Unit> needle, NeedleProbes probes,
                      UnitScan scan);

extern template const char16_t* findUnits(const char16_t*, const char16_t*, std::span<const char16_t>,
                                          NeedleProbes, UnitScan);
extern template const std::uint8_t* findUnits(const std::uint8_t*, const std::uint8_t*,
                                              std::span<const std::uint8_t>, NeedleProbes, UnitScan);

}  // namespace quorvel
