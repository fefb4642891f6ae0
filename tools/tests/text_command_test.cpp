/*
 * Runs qvl text and compares its output with known texts, and its JSON table with the TextTable
 * linked into this test. No test here changes anything, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/text_table.h"
#include "tools/tests/qvl_runner.h"

namespace quorvel::testing {
namespace {

TEST(TextCommand, PrintsTextsErrorsAndPreparedMessages) {
    // Numbers may be decimal or hexadecimal, for the text as for --lang. A number without a text,
    // such as -1, prints question marks and still ends with status 0.
    struct Case {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"text", "204", "--lang", "4"}, "Connecting\n"},
        {{"text", "0xA0001"}, "Error a0001\n"},
        {{"text", "0x990000", "--prepared", "0x100000", "#2"},
         "The code #2 is not supported on the remote control.\n"},
        {{"text", "-1"}, "????\n"},
        {{"text", "0x20002"}, "Bad data file (20002).\nReinstall the program.\n"},
        {{"text", "11", "--lang", "0x1"}, "Annulla\n"},
    };
    for (const auto& c : cases) {
        const auto result = runQvl(c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
}

TEST(TextCommand, TableAsJson) {
    const auto result = runQvl({"text", "--table", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto table = nlohmann::json::parse(result.out);
    // The sizes are asserted first because the table is const: indexing past the end of a const
    // JSON array is undefined.
    ASSERT_EQ(table["texts"].size(), TextTable::textRecords().size());
    ASSERT_EQ(table["categories"].size(), 15u);
    EXPECT_EQ(table["languages"][4], "Ελληνικά – Greek");
    EXPECT_EQ(table["texts"][0]["id"], 998);
    EXPECT_TRUE(table["texts"][0]["texts"][1].is_null());
    EXPECT_EQ(table["categories"][9]["code"], 0xB0000);
}

TEST(TextCommand, UsageErrorsExitWithTwo) {
    EXPECT_EQ(runQvl({"text", "12x"}).status, 2);
    EXPECT_EQ(runQvl({"text"}).status, 2);
    EXPECT_EQ(runQvl({"nosuchcommand"}).status, 2);
    EXPECT_EQ(runQvl({"text", "10", "--lang", "abc"}).status, 2);
}

}  // namespace
}  // namespace quorvel::testing
