/*
 * Checks the ways a SimulatorProfile comes about: by built-in name, from JSON text and from a
 * file. JSON either starts from a built-in and changes some fields or describes a remote by
 * itself, and makeFactoryRemote turns the result into a remote whose id can be compared. On
 * failure the parser returns a code and leaves the reason in detail, which the table of bad inputs
 * matches by fragment.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "simulator/simulator_errors.h"
#include "simulator/simulator_profile.h"

namespace quorvel::testing {
namespace {

TEST(ProfileTest, BuiltInProfilesMatchTheSampleRemoteModels) {
    for (const auto& model : sampleRemoteModels()) {
        SimulatorProfile profile;
        ASSERT_TRUE(builtInProfile(model.profile, profile)) << model.profile;
        EXPECT_EQ(profile.family, model.family);
        const auto remote = makeFactoryRemote(profile);
        if (model.family == RemoteFamily::g1) {
            EXPECT_EQ(profile.g1.remoteId, model.remoteId);
        } else {
            // The G2 id is asked of the built remote, not read from the profile. The cast to a
            // reference throws if the profile made another kind of remote, so a wrong family fails
            // the test.
            EXPECT_EQ(dynamic_cast<G2Remote&>(*remote).remoteId(), model.remoteId) << model.profile;
            EXPECT_EQ(profile.g2.id0, model.version0);
        }
        EXPECT_EQ(remote->codes(), profile.factoryCodes) << "a blank remote holds no codes";
    }
    SimulatorProfile profile;
    EXPECT_FALSE(builtInProfile("g3", profile));
}

TEST(ProfileTest, AFileStartsFromABuiltInAndSetsFaults) {
    SimulatorProfile profile;
    std::string detail;
    // Numbers may be JSON numbers or hex strings, and -1 stands for no code. The text has no name,
    // so the second argument supplies it, with the space turned into an underscore.
    ASSERT_EQ(parseProfile(R"({"base": "g2", "id0": "0x0B", "pingReply": "echo",
                               "factory": {"codes": [5, -1, "0x10"]},
                               "faults": {"dropRate": 0.25, "corruptRate": 0.5, "absentFor": 3,
                                          "unplugAfter": 100, "seed": 99}})",
                           "bench remote", profile, detail),
              0u)
        << detail;
    EXPECT_EQ(profile.name, "bench_remote");
    EXPECT_EQ(profile.family, RemoteFamily::g2);
    EXPECT_EQ(profile.g2.id0, 0x0B);
    EXPECT_TRUE(profile.g2.echoPing);
    EXPECT_EQ(profile.g2.map.regionStarts.size(), 3u) << "kept from the base";
    EXPECT_EQ(profile.factoryCodes[0], 5u);
    EXPECT_EQ(profile.factoryCodes[1], kNoCode);
    EXPECT_EQ(profile.factoryCodes[2], 0x10u);
    // Exact comparison works here because 0.25 and 0.5 have exact binary values.
    EXPECT_EQ(profile.faults.dropRate, 0.25);
    EXPECT_EQ(profile.faults.corruptRate, 0.5);
    EXPECT_EQ(profile.faults.absentFor, 3u);
    EXPECT_EQ(profile.faults.unplugAfter, 100);
    EXPECT_EQ(profile.faults.seed, 99u);
}

TEST(ProfileTest, AProfileOfItsOwnDescribesTheWholeRemote) {
    SimulatorProfile profile;
    std::string detail;
    ASSERT_EQ(parseProfile(R"({"name": "lab-1", "family": "G2", "id0": 1, "id1": 7, "identityByte": 3,
                               "statusHigh": 0, "regionStarts": ["0x1000", "0x1100"], "blockSize": 16,
                               "extraStart": 0, "remoteId": "0x33440302",
                               "programmer": {"serial": 65537}})",
                           "ignored", profile, detail),
              0u)
        << detail;
    EXPECT_EQ(profile.name, "lab-1");
    EXPECT_EQ(profile.programmer.serial, 65537u);
    // The id agrees with the fields: identityByte 3 gives the 0x03 and the two region starts the
    // 0x02 in 0x33440302, with statusHigh 0 adding nothing.
    EXPECT_EQ(dynamic_cast<G2Remote&>(*makeFactoryRemote(profile)).remoteId(), 0x33440302u);
}

TEST(ProfileTest, BadProfilesAreRefusedWithTheReason) {
    // Nesting this deep would overflow the stack where a profile is copied or compared.
    const std::string deep = R"({"family": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // Each text is paired with a fragment its reason must contain, often a field name, so being
    // refused for an unrelated cause is not enough. 1e400 is well-formed JSON but above the
    // largest double, about 1.8e308, and so is a range error and not a syntax error.
    const std::vector<std::pair<std::string, const char*>> cases{
        {"[1, 2]", "not a JSON object"},
        {"{\"base\": \"g1\"", "not valid JSON"},
        {R"({"base": "g1", "faults": {"dropRate": 1e400}})", "faults.dropRate: a number out of range"},
        {deep, "family[0][0]"},
        {R"({"base": "g9"})", "base"},
        {R"({"id0": 1})", "family"},
        {R"({"family": "G3"})", "family"},
        {R"({"base": "g1", "name": "../../etc"})", "name"},
        {R"({"base": "g1", "faults": {"dropRate": 1.5}})", "dropRate"},
        {R"({"base": "g1", "faults": {"absentFor": "soon"}})", "absentFor"},
        {R"({"base": "g1", "userStart": "0x7FF0"})", "userStart"},
        {R"({"base": "g2", "regionStarts": ["0x1001"]})", "regionStarts"},
        {R"({"base": "g2", "blockSize": 7})", "even"},
        {R"({"base": "g2", "remoteId": "0x33440104"})", "remoteId"},
        {R"({"base": "g1", "family": "G2"})", "regionStarts"},
        {R"({"base": "g1", "factory": {"codes": [1, 2, 3, 4, 5, 6, 7, 8, 9]}})", "codes"},
        {R"({"base": "g1", "sequence": []})", "sequence"},
        {R"({"base": "g1", "sequence": [{}, {"frames": 5}]})", "sequence[1] follows a remote that stays"},
        {R"({"base": "g1", "sequence": [{"away": 3, "frames": 5}]})", "a gap holds only"},
        {R"({"base": "g1", "sequence": [{"frames": 0}]})", "frames"},
    };
    for (const auto& [text, reason] : cases) {
        // Fresh objects for each case keep an earlier reason from satisfying a later check.
        SimulatorProfile profile;
        std::string detail;
        EXPECT_EQ(parseProfile(text, "x", profile, detail), kSimProfileInvalid) << text.substr(0, 80);
        EXPECT_NE(detail.find(reason), std::string::npos) << text.substr(0, 80) << " gave: " << detail;
    }
}

TEST(ProfileTest, LoadTakesABuiltInNameOrAFile) {
    SimulatorProfile profile;
    std::string detail;
    EXPECT_EQ(loadProfile("g2-special", profile, detail), 0u);
    EXPECT_EQ(profile.name, "g2-special");
    EXPECT_EQ(loadProfile("/nonexistent/profile.json", profile, detail), kSimProfileUnknown);

    const auto path = std::filesystem::temp_directory_path() / "quorvel-sim-profile-test.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadProfile opens it.
    std::ofstream(path) << R"({"base": "g1-duo", "faults": {"seed": 5}})";
    ASSERT_EQ(loadProfile(path.string(), profile, detail), 0u) << detail;
    // The text gives no name, so the file name without its extension is used.
    EXPECT_EQ(profile.name, "quorvel-sim-profile-test");
    EXPECT_EQ(profile.g1.remoteId, 0x47310102u);
    std::ofstream(path) << "{broken";
    // The file exists but holds bad JSON, hence invalid and not unknown as for the missing path
    // above.
    EXPECT_EQ(loadProfile(path.string(), profile, detail), kSimProfileInvalid);
    EXPECT_NE(detail.find(path.string()), std::string::npos);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace quorvel::testing
