#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "context/app_environment.h"
#include "core/exchange_buffer.h"
#include "core/file_locations.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "core/text_table.h"
#include "database/code_database.h"
#include "programmer/hid_backend.h"
#include "programmer/programmer_device.h"
#include "update/event_log.h"
#include "update/update_environment.h"

namespace quorvel {

// The news-message window, defined by the user interface; AppContext only refers to the open one.
class MessageWindow;

inline constexpr std::size_t kDeviceKeyCount = 8;

// The one application object of the process: everything that more than one window needs. It lives from the
// first step of start-up to the end of the process and is touched only from the user-interface thread.
class AppContext {
  public:
    static constexpr std::chrono::milliseconds kSearchDelay{500};

    // `backend` is the HID layer of the programmer; none means the platform's own. The first AppContext
    // constructed becomes the one that appContext() returns, until it is destroyed.
    explicit AppContext(AppEnvironment environment, std::unique_ptr<HidBackend> backend = nullptr);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    const AppEnvironment& environment() const { return environment_; }

    // Computes the file locations, binds the event log to LogPath and prepares DataDirectory (created when
    // missing, a per-user one seeded with the shipped database); removes what killed writers left of their
    // temporary files there and beside the settings file. Failures are left to later file work.
    void computeLocations();
    // Fills the settings from the store by the program's rules.
    void loadSettings();
    // Writes the saved settings; a failure is silent.
    void saveSettings();
    // Gives ignoreSet to the database and loads DatabasePath (or another file). A failed load leaves the
    // empty database.
    ErrorCode loadDatabase();
    ErrorCode loadDatabase(const std::filesystem::path& file);
    // What an update exchange reads and changes, bound to this context's members. An installer is accepted
    // only when it verifies with the environment's installer key.
    UpdateEnvironment updateEnvironment();

    TextTable texts;
    ExchangeBuffer exchangeBuffer;
    CodeDatabase database;
    ProgrammerDevice programmer;
    EventLog log;
    Settings settings;
    SettingsStore store;
    FileLocations locations;

    // The identified remote (set by the main window after an identification).
    std::uint32_t identifiedKeyCount = 0;
    std::array<std::u16string, kDeviceKeyCount> keyNames{};
    DeviceCodes deviceCodes = emptyDeviceCodes();
    std::uint32_t remoteId = 0;
    std::uint32_t remoteId3 = 0;

    // Set by the update exchange.
    bool installerReceived = false;
    bool databaseReceived = false;

    MessageWindow* messageWindow = nullptr;

    // The programmer serial last written to the event log in this process.
    std::uint32_t lastProgrammerSerial = 0;

    static DeviceCodes emptyDeviceCodes() {
        DeviceCodes codes;
        codes.fill(-1);
        return codes;
    }

  private:
    AppEnvironment environment_;
};

// The one AppContext of the process; valid from the first step of start-up to the end of the process.
AppContext& appContext();

}  // namespace quorvel
