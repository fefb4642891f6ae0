#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "database/catalogue.h"
#include "database/database_writer.h"

namespace quorvel::testing {

// The smallest db.dat that loads (one brand) with this database date: a file to publish or to deliver.
inline std::string datedDatabaseFile(std::uint32_t date) {
    Catalogue catalogue;
    catalogue.date = date;
    catalogue.brands.push_back({1, std::nullopt, u"BRAND"});
    std::vector<std::uint8_t> file;
    std::string detail;
    EXPECT_EQ(DatabaseWriter().build(catalogue, file, detail), kSuccess) << detail;
    return std::string(file.begin(), file.end());
}

}  // namespace quorvel::testing
