/*
 * Takes a file through the installer commands in the order a maker would use them: create a key,
 * sign, verify. Later steps use the public key printed by the first and the signed file written by
 * the second, so the order matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/tests/temp_directory.h"
#include "tools/tests/qvl_runner.h"

namespace quorvel::testing {
namespace {

// The early steps use ASSERT because nothing after them has meaning without the key and the signed
// file.
TEST(InstallerCommand, KeygenSignAndVerify) {
    TempDirectory directory;
    const std::string key = (directory / "maker.key").string();
    const auto keygen = runQvl({"--json", "installer", "keygen", "--out", key});
    ASSERT_EQ(keygen.status, 0) << keygen.err;
    const std::string publicKey = nlohmann::json::parse(keygen.out)["publicKey"];
    // 64 hexadecimal digits are 32 bytes.
    EXPECT_EQ(publicKey.size(), 64u);
    EXPECT_EQ(keygen.out.find(readFile(key).substr(0, 64)), std::string::npos);  // the secret is not shown
    EXPECT_EQ(runQvl({"installer", "keygen", "--out", key}).status, 1);          // never overwritten

    writeFile(directory / "setup.exe", "installer bytes");
    const std::string signedFile = (directory / "signed.exe").string();
    ASSERT_EQ(
        runQvl({"installer", "sign", "--key", key, (directory / "setup.exe").string(), signedFile}).status,
        0);

    const auto accepted = runQvl({"installer", "verify", "--public-key", publicKey, signedFile});
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // An unsigned file, a key that does not match and a missing file exit with 1. A public key
    // that is not well formed is a usage error and exits with 2.
    const Case refused[] = {
        {{"installer", "verify", "--public-key", publicKey, (directory / "setup.exe").string()}, 1},
        {{"installer", "verify", signedFile}, 1},  // the built-in key is another one
        {{"installer", "verify", "--public-key", "abc", signedFile}, 2},
        {{"installer", "verify", "--public-key", publicKey, (directory / "none.exe").string()}, 1},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(runQvl(c.args).status, c.status) << c.args.back();
    }
    const auto json = runQvl(
        {"--json", "installer", "verify", "--public-key", publicKey, (directory / "setup.exe").string()});
    // With --json the refusal is an object on standard output carrying the error code as a number.
    EXPECT_EQ(nlohmann::json::parse(json.out)["error"], 0x50101);
}

}  // namespace
}  // namespace quorvel::testing
