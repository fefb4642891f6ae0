#pragma once

#include <cstdint>
#include <string>

namespace quorvel::admin {

// Names for what the usage logs hold as numbers, from the newest published code database where it knows
// them; without one (or for an id it lacks) the labels fall back to the number itself.
class CatalogueNames {
  public:
    virtual ~CatalogueNames() = default;
    // Called before each page: a source that can change looks for a newer edition here.
    virtual void refresh() {}
    virtual std::string remoteName(std::uint32_t remoteId) const = 0;  // "" when unknown
    virtual std::string brandName(std::uint32_t modelId) const = 0;
    virtual std::string modelName(std::uint32_t modelId) const = 0;
};

std::string hex(std::uint32_t value);                   // "0x33440124"
std::string programVersionText(std::uint32_t version);  // 0x05010002 -> "5.1.2"
std::string databaseDateText(std::uint32_t date);       // "2026-12-01 08:00:00", "none" for 0
std::string remoteLabel(const CatalogueNames* names, std::uint32_t remoteId);    // "Name (0x...)"
std::string modelLabel(const CatalogueNames* names, std::uint32_t modelId);      // "Brand Model (id)"
std::string modelOnlyLabel(const CatalogueNames* names, std::uint32_t modelId);  // "Model (id)"
std::string brandLabel(const CatalogueNames* names, std::uint32_t modelId);

// The English message of an error code from the program's text table, on one line; "Success" for 0.
std::string errorCodeText(std::uint32_t code);

}  // namespace quorvel::admin
