#pragma once

#include "ui/controls/address_opener.h"
#include "ui/main_window_dialogs.h"
#include "ui/message_box.h"

namespace quorvel {

class AppContext;
class Skin;

// The windows the main window opens, as the desktop program runs them: the configuration and update
// dialogs, the information window and the news message, all over the one AppContext.
class ProgramDialogs : public MainWindowDialogs {
  public:
    ProgramDialogs(AppContext& context, const Skin& skin, AddressOpener opener, ShowMessage showMessage);

    bool runConfiguration(QWidget* parent) override;
    void runUpdate(QWidget* parent) override;
    void runAbout(QWidget* parent) override;
    void showNextMessage(QWidget* mainWindow) override;

  private:
    AppContext& context_;
    const Skin& skin_;
    AddressOpener opener_;
    ShowMessage showMessage_;
};

}  // namespace quorvel
