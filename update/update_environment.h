#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/error_code.h"
#include "core/exchange_buffer.h"
#include "core/file_locations.h"
#include "core/file_output.h"
#include "core/settings.h"
#include "core/text_table.h"
#include "update/event_log.h"

namespace quorvel {

// What an update exchange reads and changes in the application: handed in by the owner of the application
// objects, so that the exchange does not reach for them itself.
struct UpdateEnvironment {
    Settings& settings;
    // Persists these settings (the application's own, as they stood at some moment); a failure is silent.
    std::function<void(const Settings&)> saveSettings;
    EventLog& log;
    ExchangeBuffer& buffer;
    TextTable& texts;
    FileLocations locations;
    // databaseDate() of the loaded code database.
    std::function<std::uint32_t()> databaseDate;
    // Loads the code database from the file (locations.databasePath, or a received one before it takes
    // that place).
    std::function<ErrorCode(const std::filesystem::path&)> loadDatabase;
    // True when the file carries the maker's valid signature.
    std::function<bool(const std::filesystem::path&)> acceptInstaller;
    bool& installerReceived;
    bool& databaseReceived;
    // The calls through which a received database or installer reaches the disk; never null.
    const FileOutput* fileOutput = &FileOutput::system();
};

}  // namespace quorvel
