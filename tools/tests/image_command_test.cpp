/*
 * Runs the built program's image and tool commands in child processes and checks exit status, both
 * output streams and the image files they leave behind. The fixture first writes a small database
 * through DatabaseWriter, so the image tests start from modules whose sizes and addresses are
 * known and can compare single bytes. The reports are parsed as JSON and also matched as text,
 * since the two forms write numbers differently. The tool tests need no database and work from a
 * table of arguments and expected output.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "database/catalogue.h"
#include "database/database_writer.h"
#include "linker/module_encoding.h"
#include "linker/remote_image.h"
#include "tools/tests/qvl_runner.h"

namespace quorvel::testing {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

SymbolRecord symbol(std::uint16_t attributes, std::uint16_t section, std::uint16_t value, const char* name) {
    SymbolRecord record;
    record.attributes = attributes;
    record.section = section;
    record.value = value;
    record.setName(name);
    return record;
}

// A failed encoding is recorded with EXPECT, because gtest's ASSERT macros cannot be used in a
// function that returns a value. The bytes are handed back even then.
Bytes object(const ObjectModule& module) {
    Bytes bytes;
    EXPECT_EQ(encodeObjectModule(module, bytes), kSuccess);
    return bytes;
}

// A file that cannot be opened gives an empty result, so callers check the size before they index
// into it.
Bytes readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// G1 remote 0x10 (two keys, model 101 supported, 102 not), G2 remote 0x20 with blocks for models 201 and 202.
class ImageCommandTest : public ::testing::Test {
  protected:
    // Fills a catalogue in memory and writes it to db.dat. A fatal failure in here keeps gtest
    // from running the test body, so the tests can rely on the database being there.
    void SetUp() override {
        // Tests of this program run in parallel processes: each writes its own database.
        dir = std::filesystem::path(::testing::TempDir()) / ("qvl_image_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        Catalogue catalogue;
        catalogue.date = 20261218;
        catalogue.brands.push_back({1, std::nullopt, u"BRAND"});
        catalogue.deviceTypes.push_back({1, u"TV"});
        catalogue.models = {{101, 1, 1, 1, u"A", 0},
                            {102, 1, 1, 2, u"B", 0},
                            {201, 1, 1, 7, u"C", 0},
                            {202, 1, 1, 8, u"D", 0}};
        // This entry goes with model 101: its fourth value is 1 and the remotes have family 5.
        // Model 102 has 2 there and no entry of its own, which is what makes it unsupported.
        catalogue.codes = {{1, 5, {20, 0, 0, 0}, 500, 0}};
        CatalogueRemote g1;
        g1.remoteId = 0x10;
        g1.family = 5;
        g1.keys = {u"TV", u"VCR"};
        g1.commonModule = 10;
        g1.baseBlock = 30;
        g1.commonBlock = 31;
        // Copied from g1, so family, both keys and the block numbers stay the same. With
        // layoutOffset 1000, the 8 of model 202 leads to second module 1008, the one filled with
        // 0x88.
        CatalogueRemote g2 = g1;
        g2.remoteId = 0x20;
        g2.layoutOffset = 1000;
        catalogue.remotes = {g1, g2};

        ObjectModule common;
        common.symbols = {symbol(kAttrExt, kNoSection, 0, "Tx01")};
        // The section takes 0x231 bytes, image offsets 0 to 0x230, so what is linked next starts
        // at offset 0x231. The relocation at offset 2 is a word that receives the address of Tx01.
        common.section =
            ObjectSection{kAttrAbs, 0x1000, Bytes(0x233 - 2, 0x11), {{2, kRelocWord, kTargetSym, 0, 0}}};
        ObjectModule transmit;
        transmit.symbols = {symbol(kAttrRel | kAttrPub, 0, 0, "Send")};
        transmit.section = ObjectSection{kAttrRel, 0, {0xAA, 0xBB}, {}};
        LayoutModule layout{0, {Bytes{0x00}, Bytes{1}, Bytes{2}, Bytes{3}}};
        Bytes layoutBytes;
        ASSERT_EQ(encodeLayoutModule(layout, layoutBytes), kSuccess);
        // The numbers must match those used above: 10, 30 and 31 are named by the remotes and 20
        // by the code entry.
        catalogue.firstModules = {
            {10, object(common)},
            {20, object(transmit)},
            {30, encodeBlock({BlockKind::base, 0x80000012, {0x100, 0}, {Bytes{1, 2, 3}, Bytes{}}})},
            {31, encodeBlock({BlockKind::common, 0x21, {0x200, 0x300}, {Bytes{4}, Bytes{5, 6}}})},
        };
        catalogue.secondModules = {{500, layoutBytes}, {1007, Bytes(10, 0x77)}, {1008, Bytes(4, 0x88)}};
        database = (dir / "db.dat").string();
        std::string detail;
        ASSERT_EQ(DatabaseWriter().write(catalogue, database, detail), kSuccess) << detail;
    }

    std::filesystem::path dir;
    std::string database;
};

// Builds the image twice, once with a JSON report and once as text with a trace. The second run
// gives the remote as 16 instead of 0x10 and leaves out the -1, which stands for an empty place in
// the model list.
TEST_F(ImageCommandTest, LinkedImageIsWrittenAndReported) {
    const std::string out = (dir / "g1.bin").string();
    const auto result = runQvl(
        {"--json", "image", "g1", "--db", database, "--remote", "0x10", "--models", "101,-1", "-o", out});
    ASSERT_EQ(result.status, 0) << result.err;
    const json report = json::parse(result.out);
    EXPECT_EQ(report["result"], 0);
    EXPECT_EQ(report["imageFirst"], 0x1000);
    const Bytes bytes = readFile(out);
    // imageLast is the address of the last byte itself, hence the + 1. The check is fatal because
    // the lines below index into the bytes.
    ASSERT_EQ(bytes.size(), report["imageLast"].get<std::size_t>() - 0x1000 + 1);
    EXPECT_EQ(report["lengthWord"], bytes[0] | (bytes[1] << 8));
    EXPECT_EQ(report["message"], "");
    EXPECT_EQ(bytes[0x231], 0xFE);                  // the empty macro follows the common code
    // The macro takes offsets 0x231 and 0x232, so Tx01 lands at 0x1000 + 0x233 = 0x1233, stored
    // low byte first.
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 0x1233);  // and Tx01 the macro

    const auto traced =
        runQvl({"image", "g1", "--db", database, "--remote", "16", "--models", "101", "-o", out, "--trace"});
    ASSERT_EQ(traced.status, 0) << traced.err;
    EXPECT_NE(traced.out.find("Load Tx 10\n"), std::string::npos);
    EXPECT_NE(traced.out.find("---- Symbols relocated ----\n"), std::string::npos);
    EXPECT_NE(traced.out.find("\nresult 0\nimageFirst 1000\n"), std::string::npos);
}

// Separates failures of the work, which exit with 1, from bad arguments, which exit with 2. The
// output name differs from those of the other tests, because tests run in one process share the
// directory and the file must be absent here.
TEST_F(ImageCommandTest, FailedBuildsGiveTheirMessage) {
    const std::string out = (dir / "none.bin").string();
    const auto result = runQvl(
        {"--json", "image", "g1", "--db", database, "--remote", "0x10", "--models", "101,102", "-o", out});
    EXPECT_EQ(result.status, 1);
    const json report = json::parse(result.out);
    EXPECT_EQ(report["result"], kPreparedMessage);
    EXPECT_EQ(report["message"], "The code #2 is not supported on the remote control.");
    // The error line goes to standard error even with --json, next to the report on standard
    // output.
    EXPECT_NE(result.err.find("error 0x990000: The code #2"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));

    const auto missing =
        runQvl({"image", "g1", "--db", (dir / "absent.dat").string(), "--remote", "1", "-o", out});
    EXPECT_EQ(missing.status, 1);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the error.
    EXPECT_EQ(missing.err.rfind("error 0x2", 0), 0u) << missing.err;
    const auto usage = runQvl(
        {"image", "g1", "--db", database, "--remote", "1", "--models", "1,2,3,4,5,6,7,8,9", "-o", out});
    EXPECT_EQ(usage.status, 2);
}

TEST_F(ImageCommandTest, DirectImageAndBlocks) {
    const std::string out = (dir / "g2.bin").string();
    const auto result = runQvl({"--json", "image", "g2", "--db", database, "--remote", "0x20", "--models",
                                "-1,202", "--starts", "0x1000,0x2000", "-o", out});
    ASSERT_EQ(result.status, 0) << result.err;
    const json report = json::parse(result.out);
    EXPECT_EQ(report["keyCount"], 2);
    // The -1 leaves the first region empty, and its start 0x1000 is reported as 0. Model 202 takes
    // the second, at 0x2000 = 8192. Its end 8196 is inclusive, so the region has five bytes
    // although the block has four.
    EXPECT_EQ(report["regionStarts"], json::parse("[0, 8192, 0, 0, 0, 0, 0, 0]"));
    EXPECT_EQ(report["regionEnds"], json::parse("[0, 8196, 0, 0, 0, 0, 0, 0]"));
    // 0x3D is binary 111101: bit 1, the region in use, is the one clear bit among the lowest six.
    EXPECT_EQ(report["emptyRegionMask"], 0x3D);
    const Bytes bytes = readFile(out);
    ASSERT_EQ(bytes.size(), 0x8000u);
    EXPECT_EQ(bytes[0x2000], 202);
    EXPECT_EQ(bytes[0x2001], 0x88);
    EXPECT_EQ(bytes[0x2004], 0);  // the model id's placeholders reach past a short block
    EXPECT_EQ(bytes[0x2005], 0xFF);

    const auto blocks = runQvl({"--json", "image", "blocks", "--db", database, "--remote", "0x10"});
    ASSERT_EQ(blocks.status, 0) << blocks.err;
    const json both = json::parse(blocks.out);
    // The block was stored with 0x80000012; the top bit is not part of the reported version.
    EXPECT_EQ(both["base"]["version"], 0x12);
    // Ends are inclusive: three bytes from 0x100 end at 0x102, and one byte from 0x200 ends at
    // 0x200.
    EXPECT_EQ(both["base"]["regionEnds"][0], 0x102);
    EXPECT_EQ(both["common"]["regionStarts"], json::parse("[512, 768]"));
    EXPECT_EQ(both["common"]["regionEnds"], json::parse("[512, 769]"));
    // The text form prints hexadecimal without a prefix. The empty second base region shows as
    // 0-ffffffff, which is 0 + 0 - 1 in 32 bits.
    const auto text = runQvl({"image", "blocks", "--db", database, "--remote", "0x10"});
    EXPECT_EQ(text.out,
              "base result 0 version 12 regions 100-102 0-ffffffff\ncommon result 0 version 21 regions "
              "200-200 300-301\n");
}

TEST(ToolCommand, EncodingsAndSums) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // In the run-length cases 20 20 20 20 becomes 20 d3, the byte and three more copies, while
    // three ff bytes become the single f3. For g1sum the words are read low byte first, 0x0201 and
    // 0x0003, and 0x405 is twice the first plus the second. The last three cases are usage errors:
    // an odd number of bytes for a sum over words, a 0x prefix, and an odd number of digits.
    const Case cases[] = {
        {{"tool", "rle", "10 20 20 20 20 C5 30 FF 31"}, "10 20 d3 c3 c5 30 ff 31\n", 0},
        {{"tool", "rle", "ffffff"}, "f3\n", 0},
        {{"tool", "g1sum", "0102", "0300"}, "405\n", 0},
        {{"tool", "csum", "00ff01"}, "fd\n", 0},
        {{"tool", "g1sum", "010203"}, "", 2},
        {{"tool", "rle", "0x12"}, "", 2},
        {{"tool", "csum", "abc"}, "", 2},
    };
    for (const Case& c : cases) {
        const auto result = runQvl(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[2] << result.err;
        EXPECT_EQ(result.out, c.out) << c.args[2];
    }
    const json rle = json::parse(runQvl({"--json", "tool", "rle", "050505"}).out);
    EXPECT_EQ(rle["hex"], "05 d2");
    EXPECT_EQ(rle["bytes"], json::parse("[5, 210]"));
    EXPECT_EQ(json::parse(runQvl({"--json", "tool", "g1sum", "0102"}).out)["value"], 0x201);
}

}  // namespace
}  // namespace quorvel::testing
