#pragma once

#include <cstdint>
#include <string>

#include "core/error_code.h"
#include "database/catalogue.h"

namespace quorvel {

// Code numbers (about models / 8 of them) stay below the smallest G2 layout offset, model ids below 2^32.
inline constexpr std::uint32_t kSampleMaxModels = 2000000;

struct SampleCatalogueOptions {
    std::uint32_t models = 20000;
    std::uint64_t seed = 1;
};

// Module ids of the sample catalogue (first store: blocks and object modules; second store: layouts and
// direct code blocks). Direct code blocks are a code number plus the G2 remote's layout offset.
inline constexpr std::uint32_t kSampleCommonModuleBase = 0x100;
inline constexpr std::uint32_t kSampleBaseBlockBase = 0x200;
inline constexpr std::uint32_t kSampleCommonBlockBase = 0x300;
inline constexpr std::uint32_t kSampleTransmitBase = 0x1000;
inline constexpr std::uint32_t kSampleTransmitModules = 48;
inline constexpr std::uint32_t kSampleLayoutBase = 0x10000;
inline constexpr std::uint32_t kSampleLayoutsPerType = 6;
inline constexpr std::uint32_t kSampleBrands = 300;
inline constexpr std::uint32_t kSampleFirstModelId = 10000;
inline constexpr std::uint32_t kSampleFirstCode = 1000;
// A fixed table date (2025-12-01 UTC), so that the same options always give the same file.
inline constexpr std::uint32_t kSampleDate = 1764547200;

// A complete catalogue made up from the seed: synthetic brands with aliases, device types, models spread
// over brands and types, codes with a record for each remote family (about 2% for one family only),
// the remote models of sample_remotes.h with their blocks and common modules, transmit modules, layouts,
// direct code blocks, key-assignment numbers and two news messages with pictures.
// At most kSampleMaxModels models; more are cut to that number.
Catalogue makeSampleCatalogue(const SampleCatalogueOptions& options);

// makeSampleCatalogue, written as "db.dat" at `path` (replaced atomically).
ErrorCode writeSampleCatalogue(const SampleCatalogueOptions& options, const std::string& path,
                               std::string& detail);

}  // namespace quorvel
