#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "core/error_code.h"
#include "database/catalogue.h"
#include "database/code_database.h"

namespace quorvel {

// Structured forms of module contents, supplied by a layer that knows the module formats. Either member
// may be empty.
struct ModuleCodec {
    // The content of a module entry that has no "hex"; false, with `error` saying why, when the entry's
    // form is not understood.
    std::function<bool(ModuleStore store, const nlohmann::json& entry, std::vector<std::uint8_t>& content,
                       std::string& error)>
        encode;
    // Members that describe `content`, written into the dumped entry beside "id" instead of "hex"; null
    // (or anything but an object) to write "hex".
    std::function<nlohmann::json(ModuleStore store, std::span<const std::uint8_t> content)> decode;
};

// The catalogue source format (docs/catalogue.md). `defaultDate` is the date of a source without "date".
// Errors: kCatalogueBadField, kCatalogueModuleUnconvertible, with `detail` naming the entry.
ErrorCode catalogueFromJson(const nlohmann::json& source, Catalogue& catalogue, std::string& detail,
                            std::uint32_t defaultDate, const ModuleCodec* codec = nullptr);
nlohmann::json catalogueToJson(const Catalogue& catalogue, const ModuleCodec* codec = nullptr);
// The source form of one entry, as catalogueToJson writes it.
nlohmann::json toJson(const CatalogueBrand& brand);
nlohmann::json toJson(const CatalogueDeviceType& type);
nlohmann::json toJson(const CatalogueModel& model);
nlohmann::json toJson(const CatalogueCode& code);
nlohmann::json toJson(const CatalogueRemote& remote);
nlohmann::json toJson(const CatalogueMessage& message);
nlohmann::json toJson(const CatalogueModule& module, ModuleStore store, const ModuleCodec* codec = nullptr);

// Reads and converts a source file; kCatalogueUnreadable when it cannot be read or is not JSON.
ErrorCode readCatalogueFile(const std::string& path, Catalogue& catalogue, std::string& detail,
                            std::uint32_t defaultDate, const ModuleCodec* codec = nullptr);

}  // namespace quorvel
