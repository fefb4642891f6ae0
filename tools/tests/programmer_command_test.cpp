#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/tests/qvl_runner.h"

namespace quorvel::testing {
namespace {

// Whether `qvl programmer list` sees a programmer on this machine; the version check needs none.
bool programmerPresent() {
    const auto result = runQvl({"programmer", "list", "--json"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto listing = nlohmann::json::parse(result.out);
    EXPECT_TRUE(listing["devices"].is_array());
    for (const auto& device : listing["devices"]) {
        EXPECT_TRUE(device.contains("path") && device.contains("vendorId") && device.contains("productId"));
    }
    return listing["matches"].get<bool>();
}

TEST(ProgrammerCommand, VersionWithoutAProgrammerReportsNoProgrammer) {
    if (programmerPresent()) {
        GTEST_SKIP() << "a programmer is attached";
    }
    const auto text = runQvl({"programmer", "version"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "error 0x10001: Ir error (10001)\n");

    const auto json = runQvl({"programmer", "version", "--json"});
    EXPECT_EQ(json.status, 1);
    const auto error = nlohmann::json::parse(json.out);
    EXPECT_EQ(error["error"], 0x10001);
    EXPECT_EQ(error["message"], "Ir error (10001)");
}

TEST(ProgrammerCommand, ListSaysWhetherAProgrammerIsPresent) {
    const bool present = programmerPresent();
    const auto result = runQvl({"programmer", "list"});
    EXPECT_EQ(result.status, 0);
    const std::string last = present ? "A programmer is present.\n" : "No programmer is present.\n";
    ASSERT_GE(result.out.size(), last.size());
    EXPECT_EQ(result.out.substr(result.out.size() - last.size()), last);
}

TEST(ProgrammerCommand, ProgrammerNeedsASubcommand) {
    EXPECT_EQ(runQvl({"programmer"}).status, 2);
}

}  // namespace
}  // namespace quorvel::testing
