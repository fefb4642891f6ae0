#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_code.h"
#include "database/code_database.h"

namespace quorvel {

inline constexpr int kSetupFormatVersion = 1;
inline constexpr std::size_t kSetupKeys = 8;
inline constexpr std::uint32_t kSetupEmptyKey = 0xFFFFFFFF;
// No setup comes near this; a larger file is refused unread.
inline constexpr std::uintmax_t kSetupFileLimit = 1024 * 1024;

using SetupCodes = std::array<std::uint32_t, kSetupKeys>;

// One device key: the model id is what counts; the names say to a reader what it was when the file was made.
struct SetupKey {
    std::uint32_t modelId = kSetupEmptyKey;
    std::string label;  // the remote model's name of the key
    std::string brand;
    std::string model;
};

// The models of a remote's device keys, as a setup file holds them. Texts are UTF-8.
struct RemoteSetup {
    std::uint32_t remoteId = 0;
    std::string remoteName;
    // The date of the code database the setup was made with.
    std::uint32_t databaseDate = 0;
    // Device keys 1 to 8; a key without an entry is empty.
    std::array<SetupKey, kSetupKeys> keys{};
    // How many keys the file lists (the remote model's device keys when it was made).
    std::size_t keyCount = 0;

    SetupCodes codes() const;
};

// A setup of the remote model `remoteId` for `codes`, with the database's names: the remote model's keys
// (all eight when the model is unknown), the remote's name and the names of each key and model.
RemoteSetup makeSetup(const CodeDatabase& database, std::uint32_t remoteId, const SetupCodes& codes);

// Reads a setup from the text of a file. Everything is checked: a field missing, of the wrong type, out of
// range or unknown refuses the file with kSetupInvalid and `detail` naming the field ("keys[2].modelId:
// ...").
ErrorCode parseSetup(std::string_view text, RemoteSetup& setup, std::string& detail);
// A setup with every key empty has nothing to program (the image builder would fail only after the remote
// was written to): kSetupInvalid with `detail` naming the field.
ErrorCode checkSetupHoldsModels(const RemoteSetup& setup, std::string& detail);
// kSetupUnreadable when the file cannot be read or is larger than kSetupFileLimit.
ErrorCode readSetupFile(const std::filesystem::path& path, RemoteSetup& setup, std::string& detail);

std::string setupText(const RemoteSetup& setup);
// Written whole or not at all (kSetupWriteFailed, the previous file untouched).
ErrorCode writeSetupFile(const std::filesystem::path& path, const RemoteSetup& setup);

// What today's database lacks for the setup, one sentence per fault, naming the key and its saved names:
// an unknown remote model, a model id it does not have, a model on a key the remote model does not have.
std::vector<std::string> setupProblems(const RemoteSetup& setup, const CodeDatabase& database);

// The one-line description of a key for people: "key 2 (VCR): model 10001 ALDER XR 40" or "key 3: empty".
std::string describeKey(const RemoteSetup& setup, std::size_t key);

}  // namespace quorvel
