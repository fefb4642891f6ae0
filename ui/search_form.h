#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "database/code_database.h"
#include "ui/window_timers.h"

namespace quorvel {

inline constexpr std::size_t kTypeBoxCount = 16;
// The most characters of the brand and model texts a search reads.
inline constexpr std::size_t kSearchTextLimit = 127;

// What the sixteen type boxes and the brand list show, from the code database.
struct SearchLists {
    struct TypeBox {
        bool shown = false;
        std::u16string caption;
    };
    std::array<TypeBox, kTypeBoxCount> typeBoxes;
    std::vector<std::u16string> brands;
};

// What the form's controls hold when a search runs.
struct SearchInput {
    std::array<bool, kTypeBoxCount> ticked{};
    std::u16string brandText;
    std::u16string modelText;
};

// What the table area says beside the rows of a search.
enum class ResultsNote {
    none,
    // The search found nothing.
    noModels,
    // The table stops at MaxResult rows and more models match.
    moreModels,
};

struct FieldColour {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const FieldColour&, const FieldColour&) = default;
};

// The model field's background: field grey when the window opens, white while it has the focus, light grey
// after it has lost it. Its text stays black.
inline constexpr FieldColour kModelFieldOpening{192, 192, 192};
inline constexpr FieldColour kModelFieldFocused{255, 255, 255};
inline constexpr FieldColour kModelFieldUnfocused{224, 224, 224};

// The form's controls as the window draws them.
class SearchFormView {
  public:
    virtual ~SearchFormView() = default;

    virtual SearchInput searchInput() const = 0;
    // Refills the results table, rows in their order.
    virtual void showResults(std::vector<SearchRow> rows, ResultsNote note) = 0;
    // Unticks the sixteen boxes and empties the brand box's text and the model field.
    virtual void clearForm() = 0;
    virtual void showModelFieldColour(FieldColour colour) = 0;
    // A result row's model was double-clicked, or its key-assignment mark clicked.
    virtual void modelPicked(std::uint32_t modelId) = 0;
    virtual void keyAssignmentAsked(std::uint32_t modelId) = 0;
};

// The search form of the main window, without its widgets: the values behind the type boxes, the search
// with the form's values and the MaxResult setting, the model text of the last search, the delayed search
// after edits and the poll (timers 1003 and 1004), Reset, the rules of clicks on result rows and the model
// field's colours.
class SearchForm {
  public:
    // The columns of the results table, as the click rules name them.
    enum Column { kRowNumberColumn, kTypeColumn, kBrandColumn, kModelColumn, kCodeColumn, kKeysColumn };

    // `timers` and `view` must outlive the form.
    SearchForm(CodeDatabase& database, const Settings& settings, WindowTimers& timers, SearchFormView& view);
    ~SearchForm();
    SearchForm(const SearchForm&) = delete;
    SearchForm& operator=(const SearchForm&) = delete;

    // Reads the type boxes and the brand list from the database; a hidden box gets the value 0.
    SearchLists fillLists();
    // The window has opened: the poll runs from now on. The model field shows its opening colour.
    void open();
    // The window is closing: nothing searches any more.
    void close();

    // Searches with the form's values when `force` is set or the model text differs from the last
    // searched one, and shows the rows.
    void runSearch(bool force);
    // An edit of the brand box, a type box or the model field: one search after SearchDelay from the last.
    void restartSearchDelay();

    // The controls' events.
    void searchClicked() { runSearch(true); }
    void resetClicked();
    void modelFieldFocused(bool focused);
    // A click or double-click on row `row` (0 = first result) of the table.
    void rowClicked(int row, int column);
    void rowDoubleClicked(int row, int column);
    // Enter does nothing anywhere in the window: not even the brand box takes it as choosing its item.
    static bool ignoresEnter() { return true; }

    // The OR of the values of the ticked boxes; 0 (all types) when none is ticked.
    std::uint32_t typeMask(const std::array<bool, kTypeBoxCount>& ticked) const;
    const std::u16string& lastModelText() const { return lastModelText_; }
    // The model ids of the rows on show, in their order.
    const std::vector<std::uint32_t>& resultModels() const { return resultModels_; }
    ResultsNote note() const { return note_; }

  private:
    const std::uint32_t* modelAt(int row) const;

    CodeDatabase& database_;
    const Settings& settings_;
    WindowTimers& timers_;
    SearchFormView& view_;
    std::array<std::uint32_t, kTypeBoxCount> typeValues_{};
    std::u16string lastModelText_;
    std::vector<std::uint32_t> resultModels_;
    ResultsNote note_ = ResultsNote::none;
};

}  // namespace quorvel
