#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/error_code.h"
#include "database/catalogue.h"
#include "database/code_database.h"

namespace quorvel {

// The catalogue a loaded database holds, in table order with its brand and model orders, so that writing it
// again gives the same tables. The date is databaseDate(). Fails with kDatabaseStreamCorrupt (and a detail
// text) for a module or picture that does not unpack, which a catalogue could not carry.
ErrorCode extractCatalogue(const CodeDatabase& database, Catalogue& catalogue, std::string& detail);

// The same one entry at a time: record `i` of its table.
CatalogueBrand extractBrand(const CodeDatabase& database, std::uint32_t i);
CatalogueDeviceType extractDeviceType(const CodeDatabase& database, std::uint32_t i);
CatalogueModel extractModel(const CodeDatabase& database, std::uint32_t i);
CatalogueCode extractCode(const CodeDatabase& database, std::uint32_t i);
CatalogueRemote extractRemote(const CodeDatabase& database, std::uint32_t i);
// kDatabaseStreamCorrupt, with `detail`, when its picture does not unpack.
ErrorCode extractMessage(const CodeDatabase& database, std::uint32_t i, CatalogueMessage& message,
                         std::string& detail);
// The id of the record at `position` of index array 1 (brands: display order; models: search order), none
// for an entry outside the table.
std::optional<std::uint32_t> orderedId(const CodeDatabase& database, std::uint32_t table,
                                       std::size_t position);
// Gives every entry of a module store, unpacked, in store order; kDatabaseStreamCorrupt, with `detail`,
// at the first that does not unpack.
ErrorCode extractModules(const CodeDatabase& database, ModuleStore store,
                         const std::function<void(const CatalogueModule&)>& visit, std::string& detail);

}  // namespace quorvel
