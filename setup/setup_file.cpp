/*
 * Turns a remote's key assignments into a JSON setup file and back, and checks them against the
 * code database. Reading goes from a size check through the parser to the field checks; the first
 * fault is kept in a shared detail text, and the caller's setup is replaced only after everything
 * has passed. Writing builds the whole text first and hands it to an atomic write. Keys are
 * numbered from 1 in the file and in messages but from 0 in the arrays, and a key without a model
 * holds kSetupEmptyKey, written as -1.
 */
#include "setup/setup_file.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "core/atomic_file.h"
#include "core/utf.h"
#include "setup/setup_errors.h"

namespace quorvel {

namespace {

using Json = nlohmann::json;

// Checks one object of the file; the first fault found is the one reported, named by its path.
class Fields {
  public:
    // The object and the detail text are held by reference and must outlive the checker. Checkers
    // of nested objects share one detail, so the first fault is kept across all of them.
    Fields(const Json& object, std::string path, std::string& detail)
        : object_(object), path_(std::move(path)), detail_(detail) {}

    // Fails on any field the format does not have, so that a misspelt name is not silently ignored.
    bool only(std::initializer_list<const char*> names) {
        for (const auto& item : object_.items()) {
            const std::string& name = item.key();
            if (std::none_of(names.begin(), names.end(), [&](const char* known) { return name == known; }))
                return fail(name, "unknown field");
        }
        return true;
    }

    bool has(const char* name) const { return object_.contains(name); }
    // Call has() first: at() throws for a name the object lacks.
    const Json& at(const char* name) const { return object_.at(name); }
    std::string path(const std::string& name) const { return path_.empty() ? name : path_ + "." + name; }

    // A JSON integer, or a text in decimal or 0x hexadecimal; -1 stands for 0xFFFFFFFF where allowed.
    std::optional<std::uint32_t> word(const char* name, bool required, bool allowMinusOne) {
        if (!has(name)) {
            if (required)
                fail(name, "missing");
            return std::nullopt;
        }
        // A 64-bit value holds both -1 and 4294967295, so the range can be checked before
        // narrowing; -1 then wraps to 0xFFFFFFFF.
        const std::optional<std::int64_t> value = integer(at(name));
        const std::int64_t low = allowMinusOne ? -1 : 0;
        if (!value || *value < low || *value > 0xFFFFFFFFll) {
            fail(name, allowMinusOne ? "must be an integer from -1 to 4294967295 (0xFFFFFFFF)"
                                     : "must be an integer from 0 to 4294967295 (0xFFFFFFFF)");
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(*value);
    }

    bool text(const char* name, std::string& target) {
        // An absent text is no fault and leaves the target as it was.
        if (!has(name))
            return true;
        if (!at(name).is_string())
            return fail(name, "must be a text");
        target = at(name).get<std::string>();
        return true;
    }

    bool fail(const std::string& name, const std::string& why) {
        // A later fault does not replace an earlier one, so detail has to be empty when checking
        // begins; parseSetup() clears it. The false result lets a checker return this call
        // directly.
        if (detail_.empty())
            detail_ = path(name) + ": " + why;
        return false;
    }

  private:
    // For a text, the sign comes off first, then the 0x prefix, and the digits are gathered from
    // the left: "0x1F" gives 1 * 16 + 15 = 31. The range is left to word().
    static std::optional<std::int64_t> integer(const Json& value) {
        if (value.is_number_integer())
            return value.get<std::int64_t>();
        if (!value.is_string())
            return std::nullopt;
        const std::string text = value.get<std::string>();
        const bool negative = text.starts_with('-');
        std::string_view digits(text);
        digits.remove_prefix(negative ? 1 : 0);
        int base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        // Ten digits are enough for 4294967295, and ten hexadecimal digits stay below 2^40, so the
        // sum below cannot overflow. A lone minus sign leaves no digits and is refused.
        if (digits.empty() || digits.size() > 10)
            return std::nullopt;
        std::int64_t result = 0;
        for (const char c : digits) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : 99;
            // 99 marks a character that is a digit in neither base; the letters a to f fail here
            // in decimal, where their values are 10 or more.
            if (digit >= base)
                return std::nullopt;
            result = result * base + digit;
        }
        return negative ? -result : result;
    }

    const Json& object_;
    std::string path_;
    std::string& detail_;
};

// Returns false with detail filled at the first fault. The setup may be partly filled by then, so
// parseSetup() passes its local result and not the caller's object.
bool readKey(const Json& entry, std::size_t index, RemoteSetup& setup, std::set<std::uint32_t>& seen,
             std::string& detail) {
    const std::string path = "keys[" + std::to_string(index) + "]";
    if (!entry.is_object()) {
        detail = path + ": must be an object";
        return false;
    }
    Fields fields(entry, path, detail);
    if (!fields.only({"key", "label", "modelId", "brand", "model"}))
        return false;
    const auto number = fields.word("key", true, false);
    if (!number)
        return false;
    if (*number < 1 || *number > kSetupKeys)
        return fields.fail("key", "must be a device key from 1 to 8");
    if (!seen.insert(*number).second)
        return fields.fail("key", "key " + std::to_string(*number) + " is given twice");
    // The key number picks the slot, not the position in the list, so entries may come in any
    // order: key 3 goes to keys[2].
    SetupKey& key = setup.keys[*number - 1];
    const auto modelId = fields.word("modelId", true, true);
    if (!modelId)
        return false;
    key.modelId = *modelId;
    return fields.text("label", key.label) && fields.text("brand", key.brand) &&
           fields.text("model", key.model);
}

// The index counts from 0: index 0 with the label TV gives "key 1 (TV)".
std::string keyName(const RemoteSetup& setup, std::size_t key) {
    std::string name = "key " + std::to_string(key + 1);
    if (!setup.keys[key].label.empty())
        name += " (" + setup.keys[key].label + ")";
    return name;
}

// The leading space lets the names follow a model number directly; without names nothing is added.
std::string savedNames(const SetupKey& key) {
    const std::string names = key.brand + (key.brand.empty() || key.model.empty() ? "" : " ") + key.model;
    return names.empty() ? "" : " " + names;
}

}  // namespace

SetupCodes RemoteSetup::codes() const {
    SetupCodes codes;
    for (std::size_t k = 0; k < kSetupKeys; ++k)
        codes[k] = keys[k].modelId;
    return codes;
}

RemoteSetup makeSetup(const CodeDatabase& database, std::uint32_t remoteId, const SetupCodes& codes) {
    RemoteSetup setup;
    setup.remoteId = remoteId;
    setup.databaseDate = database.databaseDate();
    const RemoteInfo info = database.remoteInfo(remoteId, true, true);
    setup.remoteName = toUtf8(info.name);
    // A remote the database lacks keeps all eight keys, as there is no count to cut them by; a
    // known one is capped at the size of the array.
    setup.keyCount = info.found ? std::min<std::size_t>(info.keyCount, kSetupKeys) : kSetupKeys;
    for (std::size_t k = 0; k < kSetupKeys; ++k) {
        SetupKey& key = setup.keys[k];
        // As the main window does: keys the remote model does not have hold nothing.
        key.modelId = k < setup.keyCount ? codes[k] : kSetupEmptyKey;
        key.label = toUtf8(info.keyLabels[k]);
        const ModelNames names = database.modelNames(key.modelId);
        if (key.modelId != kSetupEmptyKey && names.found) {
            key.brand = toUtf8(names.brandName);
            key.model = toUtf8(names.modelName);
        }
    }
    return setup;
}

ErrorCode parseSetup(std::string_view text, RemoteSetup& setup, std::string& detail) {
    detail.clear();
    // With exceptions off, a syntax error yields a discarded value instead of a throw.
    const Json file = Json::parse(text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        detail = "the file is not a JSON object";
        return kSetupInvalid;
    }
    // Filled in place of the caller's setup, which stays unchanged on every failure below.
    RemoteSetup result;
    Fields top(file, "", detail);
    if (!top.only({"formatVersion", "remote", "databaseDate", "keys"}))
        return kSetupInvalid;
    const auto version = top.word("formatVersion", true, false);
    if (!version)
        return kSetupInvalid;
    if (*version != kSetupFormatVersion) {
        top.fail("formatVersion", *version > kSetupFormatVersion
                                      ? std::to_string(*version) + " is newer than this program reads (1)"
                                      : "must be 1");
        return kSetupInvalid;
    }
    if (!top.has("remote") || !top.at("remote").is_object()) {
        top.fail("remote", top.has("remote") ? "must be an object" : "missing");
        return kSetupInvalid;
    }
    Fields remote(top.at("remote"), "remote", detail);
    if (!remote.only({"remoteId", "name"}))
        return kSetupInvalid;
    const auto remoteId = remote.word("remoteId", true, true);
    if (!remoteId || !remote.text("name", result.remoteName))
        return kSetupInvalid;
    result.remoteId = *remoteId;
    const auto date = top.word("databaseDate", true, false);
    if (!date)
        return kSetupInvalid;
    result.databaseDate = *date;
    if (!top.has("keys") || !top.at("keys").is_array() || top.at("keys").size() > kSetupKeys) {
        top.fail("keys", top.has("keys") ? "must be a list of at most 8 device keys" : "missing");
        return kSetupInvalid;
    }
    std::set<std::uint32_t> seen;
    const Json& keys = top.at("keys");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!readKey(keys[i], i, result, seen, detail))
            return kSetupInvalid;
    }
    // The highest key number, not the number of entries: keys 2 and 5 alone give 5. The set is
    // sorted, so its last element is the highest.
    result.keyCount = seen.empty() ? 0 : *seen.rbegin();
    if (const ErrorCode empty = checkSetupHoldsModels(result, detail))
        return empty;
    setup = std::move(result);
    return kSuccess;
}

// A setup whose keys are all empty is refused even when its entries are well formed; detail is
// written only then.
ErrorCode checkSetupHoldsModels(const RemoteSetup& setup, std::string& detail) {
    const auto& keys = setup.keys;
    if (std::any_of(keys.begin(), keys.end(),
                    [](const SetupKey& key) { return key.modelId != kSetupEmptyKey; }))
        return kSuccess;
    detail = "keys: no device key holds a model";
    return kSetupInvalid;
}

ErrorCode readSetupFile(const std::filesystem::path& path, RemoteSetup& setup, std::string& detail) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        detail = "cannot read " + path.string() + ": " + error.message();
        return kSetupUnreadable;
    }
    // Checked before the file is opened, so an oversized one is not loaded into memory.
    if (size > kSetupFileLimit) {
        detail = path.string() + " is larger than a setup file can be (1 MiB)";
        return kSetupUnreadable;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // An empty file passes this check and is turned down by parseSetup() as not a JSON object.
    if (!file.is_open() || file.bad()) {
        detail = "cannot read " + path.string();
        return kSetupUnreadable;
    }
    const ErrorCode result = parseSetup(text.str(), setup, detail);
    if (result != kSuccess)
        detail = path.string() + ": " + detail;
    return result;
}

std::string setupText(const RemoteSetup& setup) {
    // In the order a reader looks for them.
    using Ordered = nlohmann::ordered_json;
    Ordered keys = Ordered::array();
    // The cap keeps a larger keyCount from running past the array. Empty keys below it are written
    // too, so the highest key number, and with it the count, survives reading back.
    for (std::size_t k = 0; k < std::min(setup.keyCount, kSetupKeys); ++k) {
        const SetupKey& key = setup.keys[k];
        Ordered entry{{"key", k + 1}};
        if (!key.label.empty())
            entry["label"] = key.label;
        entry["modelId"] = key.modelId == kSetupEmptyKey ? Ordered(-1) : Ordered(key.modelId);
        if (!key.brand.empty())
            entry["brand"] = key.brand;
        if (!key.model.empty())
            entry["model"] = key.model;
        keys.push_back(std::move(entry));
    }
    const Ordered file{{"formatVersion", kSetupFormatVersion},
                       {"remote", {{"remoteId", setup.remoteId}, {"name", setup.remoteName}}},
                       {"databaseDate", setup.databaseDate},
                       {"keys", std::move(keys)}};
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw out of dump().
    return file.dump(2, ' ', false, Ordered::error_handler_t::replace) + "\n";
}

ErrorCode writeSetupFile(const std::filesystem::path& path, const RemoteSetup& setup) {
    const std::string text = setupText(setup);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // Whatever the cause, the caller gets one code. The bytes point into text, which has to live
    // until the write is done.
    return writeFileAtomically(path, {bytes, text.size()}) == kSuccess ? kSuccess : kSetupWriteFailed;
}

// An empty list means no problem was found. A key adds at most one line: a model missing from the
// database is reported before its position is looked at, and the position is checked only for a
// known remote, whose key count can be relied on to exist. With 5 keys, a model at index 5 (key 6)
// is reported.
std::vector<std::string> setupProblems(const RemoteSetup& setup, const CodeDatabase& database) {
    std::vector<std::string> problems;
    const RemoteInfo info = database.remoteInfo(setup.remoteId, false, false);
    std::ostringstream remote;
    remote << "remote 0x" << std::hex << setup.remoteId << (setup.remoteName.empty() ? "" : " ")
           << setup.remoteName;
    if (!info.found)
        problems.push_back(remote.str() + " is not in the code database");
    for (std::size_t k = 0; k < kSetupKeys; ++k) {
        const SetupKey& key = setup.keys[k];
        if (key.modelId == kSetupEmptyKey)
            continue;
        const std::string model = "model " + std::to_string(key.modelId) + savedNames(key);
        if (!database.modelNames(key.modelId).found)
            problems.push_back(keyName(setup, k) + ": " + model + " is not in the code database");
        else if (info.found && k >= info.keyCount)
            problems.push_back(keyName(setup, k) + ": " + model + " is on a key that " + remote.str() +
                               " does not have (it has " + std::to_string(info.keyCount) + ")");
    }
    return problems;
}

// The index counts from 0 and has to be below kSetupKeys, as it goes straight into the array.
std::string describeKey(const RemoteSetup& setup, std::size_t key) {
    const SetupKey& entry = setup.keys[key];
    if (entry.modelId == kSetupEmptyKey)
        return keyName(setup, key) + ": empty";
    return keyName(setup, key) + ": model " + std::to_string(entry.modelId) + savedNames(entry);
}

}  // namespace quorvel
