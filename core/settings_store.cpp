/*
 * Keeps typed settings in one JSON file and reads the whole file again for each operation, so no
 * document is cached between calls. Every access goes through readDocument, which sorts the
 * outcome into four states. Reading treats all but the parsed state as having no keys, while
 * writing must tell them apart: a missing file is created, a corrupt one is copied aside first,
 * and an unreadable one is left alone. A write then merges the new values into the document and
 * replaces the file as a whole.
 */
#include "core/settings_store.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "core/core_errors.h"
#include "core/file_input.h"
#include "core/json_text.h"
#include "core/utf.h"

namespace quorvel {

namespace {

// A 32-bit value written unsigned (0xFFFFFFFF) reads back as the same bits.
std::optional<std::int32_t> integerOf(const nlohmann::json& value) {
    // The unsigned test comes first because the library also reports unsigned numbers as integers.
    // 4294967295 becomes -1 and 4294967296 gives none. The parser stores non-negative numbers as
    // unsigned, so the branch below sees negative ones and checks only the lower bound.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<std::int32_t>::min())
            return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    return std::nullopt;
}

// The outcome of one read. `json` holds an object only in the parsed state and is null in the
// others, so check `state` before using it.
struct Document {
    enum class State { parsed, missing, unreadable, corrupt };
    State state = State::missing;
    nlohmann::json json;
};

Document readDocument(const std::filesystem::path& file) {
    std::string text;
    switch (readWholeFile(file, text)) {
        case FileRead::missing:
            return {Document::State::missing, {}};
        case FileRead::unreadable:
            return {Document::State::unreadable, {}};
        case FileRead::read:
            break;
    }
    Document document{Document::State::parsed, {}};
    JsonFault fault;
    // Well-formed JSON whose top level is not an object, such as an array, counts as corrupt too,
    // since it cannot hold keys.
    if (!parseJsonText(text, document.json, fault) || !document.json.is_object())
        return {Document::State::corrupt, {}};
    return document;
}

// The number N of a kept copy "<file>.corrupt.N", or none for any other name.
std::optional<unsigned> keptCopyNumber(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return std::nullopt;
    unsigned number = 0;
    const char* end = name.data() + name.size();
    const auto [last, error] = std::from_chars(name.data() + prefix.size(), end, number);
    // The digits must run to the end of the name, so "3.bak" after the prefix is no kept copy, nor
    // is a number too large for unsigned. Such files are neither counted nor removed.
    if (error != std::errc() || last != end)
        return std::nullopt;
    return number;
}

// Copies the file beside as "<file>.corrupt.N", N one above the newest copy, and removes the oldest copies
// beyond the bound: no damaged file is lost to a later one, and the copies do not grow without end.
bool keepCopy(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".corrupt.";
    std::vector<unsigned> kept;
    std::error_code error;
    const std::filesystem::path directory = file.parent_path().empty() ? "." : file.parent_path();
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (const auto number = keptCopyNumber(it->path().filename().string(), prefix))
            kept.push_back(*number);
    }
    // Covers both a directory that could not be opened and a listing that broke off. Without the
    // full list the next number is unknown, so no copy is made.
    if (error)
        return false;
    // Sorted as numbers, so 10 comes after 9, which sorting the names would get wrong. The last
    // element gives the next number and the first ones are the oldest.
    std::sort(kept.begin(), kept.end());
    const unsigned next = kept.empty() ? 1 : kept.back() + 1;
    std::filesystem::path copy = file;
    copy += ".corrupt." + std::to_string(next);
    // Without an overwrite option the copy fails if the target exists, so an earlier copy is never
    // replaced.
    if (!std::filesystem::copy_file(file, copy, error))
        return false;
    // The added 1 is the copy just made. With copies 1 to 10 kept, the new one is 11, the excess
    // is 1 and copy 1 goes. The comparison keeps the unsigned subtraction from wrapping below
    // zero.
    const std::size_t excess =
        kept.size() + 1 > SettingsStore::kKeptCopies ? kept.size() + 1 - SettingsStore::kKeptCopies : 0;
    for (std::size_t i = 0; i < excess; ++i) {
        std::filesystem::path old = file;
        old += ".corrupt." + std::to_string(kept[i]);
        // A failed removal is ignored: the damaged file has already been copied, and that is what
        // the caller needs to know.
        std::filesystem::remove(old, error);
    }
    return true;
}

}  // namespace

std::optional<std::int32_t> StoreKey::integer(std::string_view name) const {
    const auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    const auto* number = std::get_if<std::int32_t>(&it->second);
    return number ? std::optional(*number) : std::nullopt;
}

std::optional<std::u16string> StoreKey::text(std::string_view name) const {
    const auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    const auto* text = std::get_if<std::u16string>(&it->second);
    return text ? std::optional(*text) : std::nullopt;
}

std::filesystem::path SettingsStore::defaultPath(const std::function<const char*(const char*)>& environment) {
    std::filesystem::path base;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME. With neither usable, the path
    // is relative to the working directory.
    if (const char* config = environment("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else if (const char* home = environment("HOME"); home && home[0] != '\0') {
        base = std::filesystem::path(home) / ".config";
    } else {
        base = ".config";
    }
    return base / "quorvel" / kFileName;
}

// Missing and corrupt files count as readable here, because writeValues can go on from both.
bool SettingsStore::readable() const {
    return readDocument(file_).state != Document::State::unreadable;
}

std::optional<StoreKey> SettingsStore::openKey(std::string_view keyPath) const {
    const Document document = readDocument(file_);
    if (document.state != Document::State::parsed)
        return std::nullopt;
    const auto key = document.json.find(keyPath);
    if (key == document.json.end() || !key->is_object())
        return std::nullopt;
    // A detached snapshot: later writes to the file do not show in a StoreKey already handed out.
    // Booleans, fractions, nulls and nested values are dropped.
    StoreKey::Values values;
    for (const auto& [name, value] : key->items()) {
        if (value.is_string()) {
            values.emplace(name, fromUtf8(value.get_ref<const std::string&>()));
        } else if (const auto number = integerOf(value)) {
            values.emplace(name, *number);
        }
    }
    return StoreKey(std::move(values));
}

ErrorCode SettingsStore::writeValues(std::string_view keyPath, std::span<const NamedValue> values) {
    Document document = readDocument(file_);
    switch (document.state) {
        case Document::State::unreadable:
            // What could not be read is not ours to replace.
            return kFileReadFailed;
        case Document::State::corrupt:
            // The copy must succeed before the document is started afresh; otherwise the write
            // stops with the damaged file still in place.
            if (!keepCopy(file_))
                return kFileWriteFailed;
            [[fallthrough]];
        case Document::State::missing:
            document.json = nlohmann::json::object();
            break;
        case Document::State::parsed:
            break;
    }
    // Asked before the operator[] below, which inserts a null member when the key is absent. Asked
    // afterwards, every new key would look like a damaged one and cause a needless copy.
    const bool present = document.json.contains(std::string(keyPath));
    nlohmann::json& key = document.json[std::string(keyPath)];
    if (!key.is_object()) {
        if (present && !keepCopy(file_))
            return kFileWriteFailed;
        key = nlohmann::json::object();
    }
    for (const NamedValue& value : values) {
        // Creates the value or replaces it whatever its JSON type was, so a value of the wrong
        // type is repaired by the next save.
        nlohmann::json& slot = key[std::string(value.name)];
        if (const auto* number = std::get_if<std::int32_t>(&value.value)) {
            slot = *number;
        } else {
            slot = toUtf8(std::get<std::u16string>(value.value));
        }
    }
    // The replace handler substitutes invalid UTF-8 instead of throwing, so a bad string elsewhere
    // in the file cannot make a save fail with an exception.
    const std::string text =
        document.json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Mode 0600 leaves the settings readable and writable by their owner only.
    return writeFileAtomically(
        file_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600, *output_);
}

}  // namespace quorvel
