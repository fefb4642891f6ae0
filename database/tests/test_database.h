#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "database/catalogue.h"
#include "database/code_database.h"
#include "database/database_writer.h"

namespace quorvel::testing {

// A file in a fresh directory of the test's own.
std::string temporaryPath(const std::string& name);

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> buildFile(const Catalogue& catalogue);

// Recomputes both checksums after a test has changed header words or directory entries on purpose.
void resign(std::vector<std::uint8_t>& file);
// Reads or changes a word of directory entry `slot` (offset within the entry) and re-signs the file.
std::uint32_t entryWord(const std::vector<std::uint8_t>& file, std::uint32_t slot, std::size_t offset);
void setEntryWord(std::vector<std::uint8_t>& file, std::uint32_t slot, std::size_t offset,
                  std::uint32_t value);

// Loads `bytes` as a database file.
ErrorCode loadBytes(CodeDatabase& database, const std::vector<std::uint8_t>& bytes);
ErrorCode loadCatalogue(CodeDatabase& database, const Catalogue& catalogue);

// A small catalogue that shows every table: brands with aliases, types, models, codes, remotes, messages,
// modules in both stores.
Catalogue smallCatalogue();

}  // namespace quorvel::testing
