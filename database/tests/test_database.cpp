/*
 * Turns catalogues into database files for tests and loads them back, so that a test can start
 * from a well-formed file and change chosen bytes. A catalogue goes through DatabaseWriter to a
 * byte vector, then through a file on disk into a CodeDatabase. An edit to a directory entry
 * recomputes both checksums, so the changed value itself is what the loader meets. The helpers
 * share no state, but those that touch the disk take their path from the current test's name.
 */
#include "database/tests/test_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "database/byte_order.h"
#include "database/database_format.h"

namespace quorvel::testing {

// Needs a running test, because current_test_info is null outside one. The process id and the
// test's full name keep tests in parallel processes apart, while the same `name` asked for twice
// in one test gives the same path. Slashes, which parameterized test names contain, are replaced
// so that the name stays a single directory.
std::string temporaryPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("quorvel_database_" + std::to_string(::getpid())) / test;
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> buildFile(const Catalogue& catalogue) {
    std::vector<std::uint8_t> file;
    std::string detail;
    const ErrorCode error = DatabaseWriter().build(catalogue, file, detail);
    // EXPECT_EQ does not end the test: after a failed build the failure is recorded and whatever
    // `file` holds is still returned.
    EXPECT_EQ(error, kSuccess) << detail;
    return file;
}

void resign(std::vector<std::uint8_t>& file) {
    FileHeader header = decodeHeader(std::span<const std::uint8_t, kHeaderSize>(file.data(), kHeaderSize));
    // Goes first because it is a field of the header whose checksum is computed next. The file
    // must hold the header and all tableCount entries, as neither length is checked here.
    header.directoryChecksum =
        computeDirectoryChecksum({file.data() + kHeaderSize, header.tableCount * kDirectoryEntrySize});
    header.headerChecksum = computeHeaderChecksum(header);
    encodeHeader(header, std::span<std::uint8_t, kHeaderSize>(file.data(), kHeaderSize));
}

std::uint32_t entryWord(const std::vector<std::uint8_t>& file, std::uint32_t slot, std::size_t offset) {
    return readLe32(&file[kHeaderSize + slot * kDirectoryEntrySize + offset]);
}

void setEntryWord(std::vector<std::uint8_t>& file, std::uint32_t slot, std::size_t offset,
                  std::uint32_t value) {
    writeLe32(&file[kHeaderSize + slot * kDirectoryEntrySize + offset], value);
    resign(file);
}

ErrorCode loadBytes(CodeDatabase& database, const std::vector<std::uint8_t>& bytes) {
    const std::string path = temporaryPath("db.dat");
    writeBytes(path, bytes);
    return database.load(path);
}

ErrorCode loadCatalogue(CodeDatabase& database, const Catalogue& catalogue) {
    return loadBytes(database, buildFile(catalogue));
}

Catalogue smallCatalogue() {
    Catalogue c;
    c.date = 1700000000;
    c.brands = {
        {10, std::nullopt, u"ALDER"}, {11, 10, u"ALDEN"},      {12, 10, u"BIRCH"},
        {20, std::nullopt, u"CEDAR"}, {30, std::nullopt, u""},
    };
    c.deviceTypes = {{0x1, u"TV"}, {0x2, u"VCR"}, {0x4, u""}, {0x8, u"SAT"}};
    // Model 102 has type 0x3, which is TV and VCR together. Model 104 belongs to the brand with
    // the empty name, and model 105 names brand 99, which is not in the list.
    c.models = {
        {100, 10, 0x1, 501, u"XR 40.B", 0},  {101, 11, 0x2, 502, u"AL-200", 7},
        {102, 12, 0x3, 501, u"BX 9", 0},     {103, 20, 0x8, 503, u"CD 1", 0},
        {104, 30, 0x1, 501, u"HIDDEN 1", 0}, {105, 99, 0x1, 501, u"ORPHAN 1", 0},
    };
    // Code 501 has two rows, told apart by their second number, while 502 and 503 have one each.
    // The numbers 1002 and 2100 used here are in neither module list below.
    c.codes = {
        {501, 1, {1001, 0, 1003, 0}, 2000, 0},
        {502, 1, {1001, 0, 0, 0}, 2000, 44},
        {501, 2, {1002, 0, 0, 0}, 2100, 55},
        {503, 2, {1002, 0, 0, 0}, 2100, 66},
    };
    c.remotes = {
        {0x11220001, 1, 5, u"Remote One", {u"TV", u"VCR", u"SAT"}, 3001, 3002, 3003, 0, 0x42},
        {0x33440124, 2, 0, u"Remote Special", {u"A", u"B"}, 3001, 3002, 3003, 1, 0},
    };
    c.messages = {
        {5, 60, u"Five", 0, Picture{2, 1, {1, 2, 3, 4, 5, 6}}},
        {7, 60, u"Seven", 0, std::nullopt},
        {9, 60, u"Nine", 0, std::nullopt},
    };
    c.firstModules = {{1001, {0x50, 0x43, 0x63, 0x6F, 1, 2, 3}},
                      {1003, {9, 9, 9}},
                      {3001, {0x50, 0x43, 0x62, 0x62}},
                      {3002, {0x50, 0x43, 0x63, 0x63}}};
    c.secondModules = {{2000, {0x50, 0x43, 0x64, 0x61}}, {2005, {1, 2}}};
    return c;
}

}  // namespace quorvel::testing
