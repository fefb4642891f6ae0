#include "core/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quorvel {
namespace {

using Json = nlohmann::json;
using Kind = JsonFault::Kind;

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonText, ParsesWhatTheLibraryParses) {
    const std::string texts[] = {
        R"({"a": [1, -2, 3.5, "x", null, true, {"b": {}}], "c": 18446744073709551615})",
        "[]",
        "7",
        R"("text")",
        "  {}  ",
        nested(kJsonNestingLimit)};
    for (const std::string& text : texts) {
        Json document;
        JsonFault fault;
        ASSERT_TRUE(parseJsonText(text, document, fault)) << text << ": " << fault.text();
        EXPECT_EQ(document, Json::parse(text)) << text;
    }
}

struct Refused {
    std::string text;
    Kind kind;
    const char* field;
    const char* problemStart;
};

TEST(JsonText, RefusesWithTheFieldAndTheReason) {
    const Refused cases[] = {
        {R"({"date": 1e400})", Kind::numberOutOfRange, "date", "a number out of range (1e400)"},
        {"[0, " + std::string(400, '9') + "]", Kind::numberOutOfRange, "[1]", "a number out of range (999"},
        {R"({"a": {"b": [{"c": 1}, {"d": -1e309}]}})", Kind::numberOutOfRange, "a.b[1].d", "a number"},
        // A finished member is no longer the place of the fault; its object is.
        {R"({"a": {"b": 1,}})", Kind::syntax, "a", "parse error"},
        {"{\"a\": \"\xff\"}", Kind::syntax, "a", "parse error"},
        {"{} x", Kind::syntax, "", "parse error"},
        {"", Kind::syntax, "", "parse error"},
        {R"({"deep": )" + nested(kJsonNestingLimit) + "}", Kind::nestingTooDeep, "deep[0]",
         "nested deeper than 128 levels"},
    };
    for (const Refused& c : cases) {
        Json document = Json::object();
        JsonFault fault;
        EXPECT_FALSE(parseJsonText(c.text, document, fault)) << c.text;
        EXPECT_EQ(fault.kind, c.kind) << c.text;
        EXPECT_TRUE(fault.field.starts_with(c.field)) << c.text << " gave " << fault.field;
        EXPECT_TRUE(fault.problem.starts_with(c.problemStart)) << c.text << " gave " << fault.problem;
        EXPECT_LT(fault.text().size(), 300u);
        EXPECT_TRUE(document.is_null());
    }
}

}  // namespace
}  // namespace quorvel
