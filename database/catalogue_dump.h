#pragma once

#include <ostream>
#include <string>

#include "core/error_code.h"
#include "database/catalogue_json.h"
#include "database/code_database.h"

namespace quorvel {

// Writes the catalogue of a loaded database as a catalogue source, the very text of
// catalogueToJson(extractCatalogue(...)) dumped with an indent of 2, entry by entry: no more than one entry
// is held at a time, so the memory it takes does not grow with the catalogue. The pictures and modules are
// unpacked once first, so that one that does not unpack fails the dump (kDatabaseStreamCorrupt, with
// `detail` naming it) before anything is written.
ErrorCode writeCatalogueJson(const CodeDatabase& database, std::ostream& out, const ModuleCodec* codec,
                             std::string& detail);

}  // namespace quorvel
