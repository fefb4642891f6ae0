/*
 * Implements the steps of the application run with Qt windows, a local socket for later copies and
 * a detached start of programs.
 */
#pragma once

#include <memory>

#include "context/application_run.h"
#include "ui/controls/address_opener.h"

namespace quorvel {

class FrontRequestListener;
class Skin;

// The start-up and shut-down sequence's windows and desktop services, with Qt.
class QtApplicationShell : public ApplicationShell {
  public:
    QtApplicationShell(const Skin& skin, AddressOpener opener);
    ~QtApplicationShell() override;

    bool startNetwork() override;
    void bringRunningCopyForward() override;
    void listenForLaterCopies() override;
    void showFixedMessage(std::u16string_view text) override;
    void runStartupWindow(AppContext& context) override;
    void runMainWindow(AppContext& context) override;
    void startProgram(const std::filesystem::path& program) override;

  private:
    // Held by reference, so the skin must outlive the shell.
    const Skin& skin_;
    AddressOpener opener_;
    // Empty until listenForLaterCopies; destroying it closes the socket.
    std::unique_ptr<FrontRequestListener> listener_;
};

}  // namespace quorvel
