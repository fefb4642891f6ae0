#pragma once

class QWidget;

namespace quorvel {

// The windows that the main window opens from its menu and its message timer. The desktop program gives the
// real dialogs; tests give recorders, so the main window can be tried without them.
class MainWindowDialogs {
  public:
    virtual ~MainWindowDialogs() = default;

    // Runs the configuration dialog modally over `parent`; true when the user accepted it.
    virtual bool runConfiguration(QWidget* parent) = 0;
    // Runs the update dialog modally over `parent`; the caller then looks at InstallerReceived.
    virtual void runUpdate(QWidget* parent) = 0;
    // Runs the information window modally over `parent`.
    virtual void runAbout(QWidget* parent) = 0;
    // The message timer fired: opens the news-message window beside `mainWindow` when a message is due.
    virtual void showNextMessage(QWidget* mainWindow) = 0;
};

}  // namespace quorvel
