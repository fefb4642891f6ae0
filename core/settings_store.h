#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/error_code.h"
#include "core/file_output.h"

namespace quorvel {

// A value of the store: a 32-bit integer or a text.
using StoreValue = std::variant<std::int32_t, std::u16string>;

struct NamedValue {
    std::string_view name;
    StoreValue value;
};

// One key of the store as it stood when it was opened: its integer and text values. A value of another
// JSON type, or an integer outside the 32-bit range, is not among them.
class StoreKey {
  public:
    using Values = std::map<std::string, StoreValue, std::less<>>;

    explicit StoreKey(Values values) : values_(std::move(values)) {}

    // Missing, or stored with another type: none.
    std::optional<std::int32_t> integer(std::string_view name) const;
    std::optional<std::u16string> text(std::string_view name) const;

  private:
    Values values_;
};

// The per-user typed store of the settings: one JSON file whose top-level object has a member per key path
// ("Software\\Quorvel"), each an object of values; integers are JSON integers, texts JSON strings.
class SettingsStore {
  public:
    static constexpr std::string_view kFileName = "settings.json";
    // Damaged files kept beside ("settings.json.corrupt.N"); the oldest go beyond this many.
    static constexpr std::size_t kKeptCopies = 10;

    explicit SettingsStore(std::filesystem::path file, const FileOutput& output = FileOutput::system())
        : file_(std::move(file)), output_(&output) {}

    // $XDG_CONFIG_HOME/quorvel/settings.json, with ~/.config when XDG_CONFIG_HOME is unset or not absolute.
    // `environment` returns the value of a variable or nullptr.
    static std::filesystem::path defaultPath(const std::function<const char*(const char*)>& environment);

    const std::filesystem::path& file() const { return file_; }

    // None when the key does not exist; a file that is missing, cannot be read or does not parse holds no
    // keys.
    std::optional<StoreKey> openKey(std::string_view keyPath) const;
    // False when the file is there but cannot be read (a directory, no permission, an I/O error).
    bool readable() const;

    // Creates the key when missing and writes the values into it, keeping every other key and value of the
    // file. The file is replaced atomically. A file that does not parse, or whose key is not an object, is
    // first copied beside as "settings.json.corrupt.N" rather than lost. A file that cannot be read is left
    // alone: kFileReadFailed. kFileWriteFailed when the file cannot be written.
    ErrorCode writeValues(std::string_view keyPath, std::span<const NamedValue> values);

  private:
    std::filesystem::path file_;
    const FileOutput* output_;
};

}  // namespace quorvel
