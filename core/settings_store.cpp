#include "core/settings_store.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/atomic_file.h"
#include "core/core_errors.h"
#include "core/json_text.h"
#include "core/utf.h"

namespace quorvel {

namespace {

// A 32-bit value written unsigned (0xFFFFFFFF) reads back as the same bits.
std::optional<std::int32_t> integerOf(const nlohmann::json& value) {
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

std::optional<nlohmann::json> readDocument(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json document;
    JsonFault fault;
    if (!parseJsonText(text, document, fault) || !document.is_object())
        return std::nullopt;
    return document;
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
    if (const char* config = environment("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else if (const char* home = environment("HOME"); home && home[0] != '\0') {
        base = std::filesystem::path(home) / ".config";
    } else {
        base = ".config";
    }
    return base / "quorvel" / kFileName;
}

std::optional<StoreKey> SettingsStore::openKey(std::string_view keyPath) const {
    const auto document = readDocument(file_);
    if (!document)
        return std::nullopt;
    const auto key = document->find(keyPath);
    if (key == document->end() || !key->is_object())
        return std::nullopt;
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
    std::optional<nlohmann::json> document = readDocument(file_);
    if (!document) {
        std::error_code error;
        if (std::filesystem::exists(file_, error)) {
            std::filesystem::path kept = file_;
            kept += ".corrupt";
            std::filesystem::rename(file_, kept, error);
            if (error)
                return kFileWriteFailed;
        }
        document = nlohmann::json::object();
    }
    nlohmann::json& key = (*document)[std::string(keyPath)];
    if (!key.is_object())
        key = nlohmann::json::object();
    for (const NamedValue& value : values) {
        nlohmann::json& slot = key[std::string(value.name)];
        if (const auto* number = std::get_if<std::int32_t>(&value.value)) {
            slot = *number;
        } else {
            slot = toUtf8(std::get<std::u16string>(value.value));
        }
    }
    const std::string text = document->dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return writeFileAtomically(
        file_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600, *output_);
}

}  // namespace quorvel
