#pragma once

#include <QDialog>
#include <QFont>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "ui/controls/address_opener.h"
#include "ui/device_key_steps.h"
#include "ui/message_box.h"
#include "ui/search_form.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenuBar;
class QPushButton;

namespace quorvel {

class AppContext;
class ColorEdit;
class MainWindowDialogs;
class PictureBox;
class ProgrammingPanel;
class ResultsTable;
class ResultsTableModel;
class Skin;
class SkinButton;
class SkinLabel;
class WindowTimers;

// What the main window asks of the platform; each left empty is the desktop's own.
struct MainWindowServices {
    // None: precise Qt timers of the window's own.
    WindowTimers* timers = nullptr;
    ShowMessage showMessage;
    AskQuestion ask;
    AddressOpener openAddress;
    std::function<bool()> ctrlHeld;
    std::function<void()> beep;
    std::filesystem::path dumpPath = "qvl.bin";
};

// The one working window of the program: the remote and its device keys on the left, the search form on
// the right, the programming panel over the form while a run goes on, and the menu of four commands. Its
// fixed 800 x 600 client area lies below the menu bar; every control stands at its client rectangle.
// The window is thin: the search is SearchForm's, the steps and the panel's reports DeviceKeySteps', the
// runs the run engine's; the window forwards its controls' events to them and draws what they show.
class MainWindow : public QDialog, private StepView, private SearchFormView {
    Q_OBJECT

  public:
    static constexpr QSize kClientSize{800, 600};
    static constexpr QRect kPanelRect{226, 14, 564, 516};

    // Opens the window: its controls, the panel, step 0 (an identification run starts), the lists from the
    // code database and the StartRecord. `skin` and `dialogs` must outlive the window.
    MainWindow(AppContext& app, const Skin& skin, MainWindowDialogs& dialogs,
               MainWindowServices services = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the window modally until it closes.
    void run();

    // Sets every language-dependent text again.
    void relabel();

    void fillLists();

    // The menu commands.
    void exitCommand();
    void configurationCommand();
    void updateCommand();
    void infoCommand();

    DeviceKeySteps& steps() { return *steps_; }
    ProgrammingPanel& panel() { return *panel_; }
    ResultsTableModel& results() { return *results_; }
    SearchForm& searchForm() { return searchForm_; }
    QWidget& client() { return *client_; }
    QMenuBar& menu() { return *menu_; }

    // Esc and the close button act as Exit.
    void reject() override;

    // What the table area says about the last search, for tests and screenshots: the text over an empty
    // table and the line below a cut one.
    QString emptyNoteText() const;
    QString moreNoteText() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void createControls();
    void connectControls();
    void modelFieldNotified(int code);
    void showNote(ResultsNote note);
    void showSearchForm(bool shown);

    // StepView.
    void startRun(RunMode mode, bool forceFull) override;
    void hidePanel() override;
    void enableSearchForm(bool enabled) override;
    void showHowToFrame(std::int32_t bitmap) override;
    void showKeys(const DeviceKeysView& keys) override;
    void searchNow() override;
    void focusBrandBox() override;
    void showRunError(std::u16string_view text) override;
    void openAddress(const std::string& address) override;
    bool ctrlHeld() const override;
    bool runWriting() const override;
    const RunState& runState() const override;
    bool ask(std::u16string_view question) override;
    void withdrawQuestion() override;

    // SearchFormView.
    SearchInput searchInput() const override;
    void showResults(std::vector<SearchRow> rows, ResultsNote note) override;
    void clearForm() override;
    void showModelFieldColour(FieldColour colour) override;
    void modelPicked(std::uint32_t modelId) override;
    void keyAssignmentAsked(std::uint32_t modelId) override;

    AppContext& app_;
    const Skin& skin_;
    MainWindowDialogs& dialogs_;
    MainWindowServices services_;
    std::unique_ptr<WindowTimers> ownTimers_;
    WindowTimers& timers_;
    SearchForm searchForm_;
    bool ended_ = false;
    // Closes the question open now, if any.
    std::function<void()> withdrawQuestion_;

    QFont normalFont_;
    QFont boldFont_;
    QMenuBar* menu_;
    std::array<QAction*, 4> menuActions_{};
    QWidget* client_;
    PictureBox* howTo_;
    SkinButton* identifyButton_;
    SkinLabel* remoteName_;
    struct KeyRow {
        SkinButton* keyMap;
        SkinButton* key;
        SkinLabel* clear;
        SkinLabel* brand;
        SkinLabel* model;
    };
    std::array<KeyRow, main_window::kKeyRows> keyRows_{};
    SkinButton* programButton_;
    SkinLabel* brandCaption_;
    SkinLabel* modelCaption_;
    QComboBox* brandBox_;
    ColorEdit* modelField_;
    QPushButton* searchButton_;
    QPushButton* resetButton_;
    std::array<QCheckBox*, kTypeBoxCount> typeBoxes_{};
    std::array<bool, kTypeBoxCount> typeBoxShown_{};
    bool formShown_ = true;
    ResultsTableModel* results_;
    ResultsTable* table_;
    QLabel* emptyNote_;
    SkinLabel* moreNote_;
    ProgrammingPanel* panel_;
    // Declared last: it reports to the controls above from its first call.
    std::unique_ptr<DeviceKeySteps> steps_;
};

}  // namespace quorvel
