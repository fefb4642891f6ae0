#pragma once

#include <string>

#include "core/error_code.h"
#include "database/catalogue.h"
#include "database/code_database.h"

namespace quorvel {

// The catalogue a loaded database holds, in table order with its brand and model orders, so that writing it
// again gives the same tables. The date is databaseDate(). Fails with kDatabaseStreamCorrupt (and a detail
// text) for a module or picture that does not unpack, which a catalogue could not carry.
ErrorCode extractCatalogue(const CodeDatabase& database, Catalogue& catalogue, std::string& detail);

}  // namespace quorvel
