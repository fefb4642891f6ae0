#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text_table.h"
#include "database/catalogue.h"
#include "database/code_database.h"
#include "linker/module_encoding.h"
#include "linker/remote_image.h"

namespace quorvel::testing {

using Bytes = std::vector<std::uint8_t>;

SymbolRecord symbol(std::uint16_t attributes, std::uint16_t section, std::uint16_t value,
                    const std::string& name);
RelocationRecord symbolWord(std::uint16_t address, std::uint16_t index);
Bytes objectBytes(const ObjectModule& module);
Bytes layoutBytes(std::uint32_t flags, const std::array<Bytes, 4>& planes);

// A transmit module: one public entry symbol at the start of `code`.
Bytes transmitModule(const std::string& entry, Bytes code);
// An absolute common module at `address` whose code is `code`, with external references patched as words
// at the given offsets.
Bytes commonModule(std::uint16_t address, Bytes code,
                   const std::vector<std::pair<std::uint16_t, std::string>>& refs);

// A small catalogue written with the database writer and loaded, and a RemoteImage over it.
class CatalogueFixture : public ::testing::Test {
  protected:
    static constexpr std::uint32_t kFamily = 7;

    CatalogueFixture();

    void addModel(std::uint32_t modelId, std::uint32_t code);
    void addCode(std::uint32_t code, std::array<std::uint32_t, 4> transmit, std::uint32_t layoutBase,
                 std::uint32_t family = kFamily);
    CatalogueRemote& addRemote(std::uint32_t remoteId, std::uint32_t keyCount, std::uint32_t commonModule = 0,
                               std::uint32_t layoutOffset = 0);
    void addFirst(std::uint32_t id, Bytes content);
    void addSecond(std::uint32_t id, Bytes content);

    // Writes and loads the catalogue; the image and the database live until the fixture ends.
    void open();

    Catalogue catalogue;
    TextTable texts;
    std::unique_ptr<CodeDatabase> database;
    std::unique_ptr<RemoteImage> image;
};

}  // namespace quorvel::testing
