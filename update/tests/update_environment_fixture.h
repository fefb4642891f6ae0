#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/file_input.h"
#include "update/tests/update_test_support.h"
#include "update/update_environment.h"

namespace quorvel::testing {

// Bytes, not text: named apart from the text helpers of core/tests/temp_directory.h, since two inline
// functions with one signature in different test files would be one function to the linker.
// Empty for a file that is missing or cannot be read.
inline Bytes readBytes(const std::filesystem::path& path) {
    std::string text;
    readWholeFile(path, text);
    return Bytes(text.begin(), text.end());
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An application around one update exchange, in a fresh data directory. Saves record the settings they
// were given; installers whose first byte is 'S' count as signed; databases whose first byte is 'X' fail to
// load with 0x20006, and every load records the bytes it found.
class UpdateEnvironmentTest : public ::testing::Test {
  protected:
    UpdateEnvironmentTest() {
        log.bind(locations.logPath);
        log.setClock([] { return 1700000000u; });
    }
    ~UpdateEnvironmentTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    static std::filesystem::path freshRoot() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        auto root = std::filesystem::temp_directory_path() / ("quorvel-update-" + name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "Data");
        return root;
    }
    static FileLocations locationsIn(const std::filesystem::path& root) {
        const auto data = root / "Data";
        return {root, data, data / "db.dat", data / "log.dat", data / "setup.exe"};
    }

    std::filesystem::path root = freshRoot();
    FileLocations locations = locationsIn(root);
    Settings settings;
    std::vector<Settings> saved;
    EventLog log;
    ExchangeBuffer buffer;
    TextTable texts;
    bool installerReceived = false;
    bool databaseReceived = false;
    std::uint32_t databaseDate = 0x5F000000;
    std::vector<Bytes> loaded;
    UpdateEnvironment env{settings,
                          [this](const Settings& values) { saved.push_back(values); },
                          log,
                          buffer,
                          texts,
                          locations,
                          [this] { return databaseDate; },
                          [this](const std::filesystem::path& file) -> ErrorCode {
                              loaded.push_back(readBytes(file));
                              return !loaded.back().empty() && loaded.back()[0] == 'X' ? 0x20006 : 0;
                          },
                          [](const std::filesystem::path& file) {
                              const Bytes bytes = readBytes(file);
                              return !bytes.empty() && bytes[0] == 'S';
                          },
                          installerReceived,
                          databaseReceived};
};

}  // namespace quorvel::testing
