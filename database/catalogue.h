#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/picture.h"

namespace quorvel {

// A catalogue as its maker describes it: the input of DatabaseWriter and what a dump of a database gives
// back. Ids are the values the tables store; texts are UTF-16.

struct CatalogueBrand {
    std::uint32_t id = 0;
    std::optional<std::uint32_t> main;  // absent for a main brand; the id of the main brand for an alias
    std::u16string name;                // empty: never listed

    bool operator==(const CatalogueBrand&) const = default;
};

struct CatalogueDeviceType {
    std::uint32_t mask = 0;
    std::u16string name;  // empty: the type gets no box

    bool operator==(const CatalogueDeviceType&) const = default;
};

struct CatalogueModel {
    std::uint32_t id = 0;
    std::uint32_t brand = 0;
    std::uint32_t types = 0;
    std::uint32_t code = 0;
    std::u16string name;
    std::uint32_t keyDoc = 0;

    bool operator==(const CatalogueModel&) const = default;
};

struct CatalogueCode {
    std::uint32_t code = 0;
    std::uint32_t family = 0;
    std::array<std::uint32_t, 4> transmit{};
    std::uint32_t layoutBase = 0;
    std::uint32_t keyDoc = 0;

    bool operator==(const CatalogueCode&) const = default;
};

struct CatalogueRemote {
    std::uint32_t remoteId = 0;
    std::uint32_t family = 0;
    std::uint32_t layoutOffset = 0;
    std::u16string name;
    std::vector<std::u16string> keys;  // one label per device key, at most 8
    std::uint32_t baseBlock = 0;
    std::uint32_t commonBlock = 0;
    std::uint32_t commonModule = 0;
    std::uint32_t sharedLayout = 0;
    std::uint32_t reserved = 0;

    bool operator==(const CatalogueRemote&) const = default;
};

struct CatalogueMessage {
    std::uint32_t id = 0;
    std::uint32_t repeatMinutes = 0;
    std::u16string text;
    std::uint32_t expiry = 0;
    std::optional<Picture> picture;

    bool operator==(const CatalogueMessage&) const = default;
};

struct CatalogueModule {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> content;  // unpacked, at most 4096 bytes

    bool operator==(const CatalogueModule&) const = default;
};

struct Catalogue {
    std::uint32_t date = 0;  // written as the date of every table
    std::vector<CatalogueBrand> brands;
    std::optional<std::vector<std::uint32_t>> brandOrder;  // display order; default by name, then id
    std::vector<CatalogueDeviceType> deviceTypes;
    std::vector<CatalogueModel> models;
    // Search order; default: brand display order, then model name, then id.
    std::optional<std::vector<std::uint32_t>> modelOrder;
    std::vector<CatalogueCode> codes;
    std::vector<CatalogueRemote> remotes;
    std::vector<CatalogueMessage> messages;  // stored in ascending id order
    std::vector<CatalogueModule> firstModules;
    std::vector<CatalogueModule> secondModules;

    bool operator==(const Catalogue&) const = default;
};

}  // namespace quorvel
