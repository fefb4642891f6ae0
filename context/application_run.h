#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "context/app_context.h"

namespace quorvel {

// The windows and platform services that the start-up and shut-down sequence needs; the desktop program
// implements it with its toolkit, tests with recorders.
class ApplicationShell {
  public:
    virtual ~ApplicationShell() = default;

    // Starts the network layer of the update exchange; false when it cannot start.
    virtual bool startNetwork() = 0;
    // Another copy runs: asks it to bring its window to the front, before this copy ends.
    virtual void bringRunningCopyForward() = 0;
    // This is the copy that runs: from now on, a later copy's request brings its window to the front.
    virtual void listenForLaterCopies() = 0;
    // A message box with the text and an OK button, shown before the program ends.
    virtual void showFixedMessage(std::u16string_view text) = 0;
    // Runs the start-up window modally. kStartupDatabaseDelay after it opens it calls context.loadDatabase(),
    // shows the text of a non-zero result in a message box, then its Ok button.
    virtual void runStartupWindow(AppContext& context) = 0;
    // Runs the main window modally until the user leaves it or an installer has been delivered.
    virtual void runMainWindow(AppContext& context) = 0;
    // Asks the desktop to start the file as a program, without arguments or working directory, not waiting.
    virtual void startProgram(const std::filesystem::path& program) = 0;
};

inline constexpr std::u16string_view kNetworkFailedMessage = u"Windows sockets initialization failed.";
inline constexpr std::chrono::milliseconds kStartupDatabaseDelay{50};

enum class RunOutcome {
    networkFailed,    // the message was shown; nothing was saved
    anotherInstance,  // silent end once the running copy was asked to the front; nothing was saved
    finished,         // the settings were saved and a verified installer started if one arrived
};

// The program's run on a constructed AppContext: network layer, single-instance rule, file locations,
// settings, start-up window, main window, settings save, and the installer that an update delivered, started
// only when its signature verifies.
RunOutcome runApplication(AppContext& context, ApplicationShell& shell);

}  // namespace quorvel
