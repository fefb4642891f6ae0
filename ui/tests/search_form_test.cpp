/*
 * Drives SearchForm without widgets or real waiting. A recording view supplies the values the form
 * reads and keeps what the form shows, while the tests advance a virtual clock. A search starts
 * from a click, from a delay that each notified edit restarts, or from a poll that notices a
 * changed model text, and its rows and note come back through showResults. The tests compare these
 * records with the expected ones.
 */
#include "ui/search_form.h"

#include "ui/tests/main_window_fixture.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using namespace main_window;

// The form's controls as plain values, and everything the form shows on them.
class RecordingFormView : public SearchFormView {
  public:
    SearchInput searchInput() const override { return input; }
    // Adds one entry each to results, notes and searchTimes, so an index means the same search in
    // all three. It reads the clock through timers, which must be set before the first search.
    void showResults(std::vector<SearchRow> rows, ResultsNote note) override {
        std::vector<std::uint32_t> models;
        for (const SearchRow& row : rows)
            models.push_back(row.modelId);
        results.push_back(std::move(models));
        notes.push_back(note);
        searchTimes.push_back(timers->now());
    }
    // Emptying the input changes the model text without a notification, which leaves the change
    // for the poll to find.
    void clearForm() override {
        ++clears;
        input = {};
    }
    void showModelFieldColour(FieldColour colour) override { colours.push_back(colour); }
    void modelPicked(std::uint32_t modelId) override { picked.push_back(modelId); }
    void keyAssignmentAsked(std::uint32_t modelId) override { asked.push_back(modelId); }

    const VirtualWindowTimers* timers = nullptr;
    SearchInput input;
    std::vector<std::vector<std::uint32_t>> results;
    std::vector<ResultsNote> notes;
    std::vector<std::chrono::milliseconds> searchTimes;
    int clears = 0;
    std::vector<FieldColour> colours;
    std::vector<std::uint32_t> picked;
    std::vector<std::uint32_t> asked;
};

class SearchFormTest : public MainWindowTest {
  public:
    void SetUp() override { openForm(); }

    // A form over a fresh AppContext, opened now.
    void openForm() {
        // The old form was built over the old app's database and settings, so it goes before
        // makeApp replaces them.
        form.reset();
        makeApp("g1");
        // The new value drops all records and also the timers pointer, which therefore has to be
        // set again before the form can search.
        view = RecordingFormView();
        view.timers = &timers;
        form = std::make_unique<SearchForm>(app->database, app->settings, timers, view);
        lists = form->fillLists();
        form->open();
        // Event and search times are counted from here, so a test can open several forms one after
        // another.
        opening = timers.now();
    }

    // Declared before form, so that the form, which is built over it, is destroyed first.
    RecordingFormView view;
    std::unique_ptr<SearchForm> form;
    SearchLists lists;
    std::chrono::milliseconds opening{0};
};

// An event of the form's controls at a moment of the virtual clock.
struct FormEvent {
    // Counted from the opening. The events of a timeline must stand in rising order, because the
    // clock is advanced by the difference to the next one.
    std::chrono::milliseconds at;
    std::function<void(SearchFormTest&, RecordingFormView&, SearchForm&)> act;
};

// Makes an edit that notifies the form: it sets the text and restarts the delay. Setting the text
// alone, as one timeline does, leaves the change to the poll.
const auto typed = [](const char16_t* text) {
    return [text](SearchFormTest&, RecordingFormView& view, SearchForm& form) {
        view.input.modelText = text;
        form.restartSearchDelay();
    };
};

struct Timeline {
    const char* name;
    std::vector<FormEvent> events;
    // When the searches ran, after the opening.
    std::vector<std::chrono::milliseconds> searches;
};

// The delay is 500 ms from the last notified edit. With keys at 800 to 1200 ms the poll at 1000 ms
// finds a changed text but must not search, so the one search comes at 1200 + 500 = 1700 ms. A
// change at 1200 ms without a notification waits for the poll at 2000 ms. No timeline expects a
// search at 0 ms, so opening alone runs none.
TEST_F(SearchFormTest, TheDelayAndThePollSearchAtTheirMoments) {
    // Times after the opening; the poll ticks at 1000, 2000, 3000 ms...
    const std::vector<Timeline> timelines{
        {"five keys 100 ms apart, a poll among them",
         {{800ms, typed(u"B")},
          {900ms, typed(u"BA")},
          {1000ms, typed(u"BA-")},
          {1100ms, typed(u"BA-1")},
          {1200ms, typed(u"BA-14")}},
         {1700ms}},
        {"a type box ticked with the model text unchanged",
         {{300ms,
           [](SearchFormTest&, RecordingFormView& view, SearchForm& form) {
               view.input.ticked[0] = true;
               form.restartSearchDelay();
           }}},
         {800ms}},
        {"a model text changed without a notification: the poll finds it",
         {{1200ms,
           [](SearchFormTest&, RecordingFormView& view, SearchForm&) { view.input.modelText = u"BA"; }}},
         {2000ms}},
        {"Search searches at once, also an unchanged text",
         {{250ms, [](SearchFormTest&, RecordingFormView&, SearchForm& form) { form.searchClicked(); }},
          {400ms, [](SearchFormTest&, RecordingFormView&, SearchForm& form) { form.searchClicked(); }}},
         {250ms, 400ms}},
        {"Reset searches only by the change it makes",
         {{100ms, typed(u"BA")},
          {1500ms, [](SearchFormTest&, RecordingFormView&, SearchForm& form) { form.resetClicked(); }}},
         {600ms, 2000ms}},
    };
    for (const Timeline& t : timelines) {
        SCOPED_TRACE(t.name);
        openForm();
        for (const FormEvent& e : t.events) {
            timers.advance(opening + e.at - timers.now());
            e.act(*this, view, *form);
        }
        // Long enough for the pending delay and several more polls, so a repeated search of an
        // unchanged text would show as an extra time.
        timers.advance(5s);
        std::vector<std::chrono::milliseconds> searches;
        for (const auto at : view.searchTimes)
            searches.push_back(at - opening);
        EXPECT_EQ(searches, t.searches);
    }
    // openForm starts a new view for each timeline, so this sees only the last one. The Reset
    // timeline has to stay at the end of the table.
    EXPECT_EQ(view.clears, 1);
    EXPECT_TRUE(view.input.modelText.empty());
}

TEST_F(SearchFormTest, TheSearchReadsTheFormsValues) {
    // 202 characters, more than the search reads.
    view.input.modelText = u"BA" + std::u16string(200, u'1');
    view.input.ticked[1] = true;
    form->searchClicked();
    // The model text is read up to its 127th character, and the ticked box's value is the type mask.
    EXPECT_EQ(form->lastModelText(), view.input.modelText.substr(0, kSearchTextLimit));
    std::array<bool, kTypeBoxCount> ticked{};
    ticked[1] = true;
    EXPECT_EQ(form->typeMask(ticked), app->database.deviceTypeBoxes().boxes[1].value);
    // The mask comes from the array passed in, not from the view, where box 1 is still ticked.
    EXPECT_EQ(form->typeMask({}), 0u);
    ASSERT_TRUE(lists.typeBoxes[1].shown);
    EXPECT_FALSE(lists.brands.empty());
}

struct NoteCase {
    const char* name;
    // MaxResult, or the count of all models plus this when below 0.
    std::int32_t maxResult;
    const char16_t* modelText;
    ResultsNote note;
};

TEST_F(SearchFormTest, EmptyAndCutTablesSayWhatTheyAre) {
    const std::int32_t all =
        static_cast<std::int32_t>(app->database.search(0, u"", u"", kMaxSearchRows).size());
    // The two bounds give the table its meaning: more than 1000 models make the limit of 1000 cut,
    // and fewer than kMaxSearchRows prove that the count was not cut itself.
    ASSERT_GT(all, 1000);
    ASSERT_LT(all, kMaxSearchRows);
    // The limits all and all - 1 stand on both sides of the edge: a table that is exactly full
    // says nothing, one model more says moreModels. With MaxResult 0 the note must still tell
    // matches from none.
    const std::vector<NoteCase> cases{
        {"nothing matches", 1000, u"ZZZ-NO-SUCH", ResultsNote::noModels},
        {"more than MaxResult match", 1000, u"", ResultsNote::moreModels},
        {"exactly MaxResult match", all, u"", ResultsNote::none},
        {"one more than MaxResult matches", all - 1, u"", ResultsNote::moreModels},
        {"fewer than MaxResult match", 1000, u"BA-144", ResultsNote::none},
        {"MaxResult 0 with matches", 0, u"", ResultsNote::moreModels},
        {"MaxResult 0 without", 0, u"ZZZ-NO-SUCH", ResultsNote::noModels},
        {"MaxResult beyond what the table keeps", 10000, u"", ResultsNote::none},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Changed after the form was opened, so the form has to use the current value at each
        // search.
        app->settings.maxResult = c.maxResult;
        view.input.modelText = c.modelText;
        form->searchClicked();
        EXPECT_EQ(view.notes.back(), c.note);
        EXPECT_EQ(form->note(), c.note);
        // The rows are those of a search for MaxResult rows, in their order.
        std::vector<std::uint32_t> expected;
        for (const SearchRow& row : app->database.search(0, u"", c.modelText, c.maxResult))
            expected.push_back(row.modelId);
        EXPECT_EQ(view.results.back(), expected);
        EXPECT_EQ(form->resultModels(), expected);
    }
}

struct ClickCase {
    const char* name;
    bool twice;
    int row;
    int column;
    // Whether the row's model is picked (double-click) or its document asked for (click).
    bool acts;
};

TEST_F(SearchFormTest, OnlyResultRowsInTheirColumnsPickOrOpen) {
    view.input.modelText = u"B";
    form->searchClicked();
    const std::vector<std::uint32_t> models = form->resultModels();
    // The table clicks rows 0 and 1, so both must exist.
    ASSERT_GE(models.size(), 2u);
    // Rows count from 0, so the number of models is the first row below the last; -1 is the
    // header.
    const int beyond = static_cast<int>(models.size());
    const std::vector<ClickCase> cases{
        {"double-click on the row number", true, 1, SearchForm::kRowNumberColumn, true},
        {"double-click on the code", true, 0, SearchForm::kCodeColumn, true},
        {"double-click on the key-map mark", true, 0, SearchForm::kKeysColumn, false},
        {"double-click on the header row", true, -1, SearchForm::kModelColumn, false},
        {"double-click below the last row", true, beyond, SearchForm::kModelColumn, false},
        {"click on the key-map mark", false, 1, SearchForm::kKeysColumn, true},
        {"click on the model", false, 0, SearchForm::kModelColumn, false},
        {"click on the header's mark", false, -1, SearchForm::kKeysColumn, false},
        {"click below the last row", false, beyond, SearchForm::kKeysColumn, false},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        view.picked.clear();
        view.asked.clear();
        if (c.twice)
            form->rowDoubleClicked(c.row, c.column);
        else
            form->rowClicked(c.row, c.column);
        // The row becomes an index only when the case acts, because -1 or beyond would reach
        // outside models.
        const std::vector<std::uint32_t> expected =
            c.acts ? std::vector<std::uint32_t>{models[static_cast<std::size_t>(c.row)]}
                   : std::vector<std::uint32_t>{};
        EXPECT_EQ(c.twice ? view.picked : view.asked, expected);
        // The other record must stay empty, so a click never picks and a double-click never asks
        // for a document.
        EXPECT_TRUE((c.twice ? view.asked : view.picked).empty());
    }
}

TEST_F(SearchFormTest, TheModelFieldLightsUpWhileItHasTheFocus) {
    form->modelFieldFocused(true);
    form->modelFieldFocused(false);
    // The whole list since openForm is compared, so a colour shown while the form opens counts
    // too, and an extra one would fail.
    EXPECT_EQ(view.colours, (std::vector<FieldColour>{{192, 192, 192}, {255, 255, 255}, {224, 224, 224}}));
    EXPECT_TRUE(SearchForm::ignoresEnter());
}

// The restarted delay would search after 500 ms even with the text unchanged, so an empty record
// shows that close stops a delay already running.
TEST_F(SearchFormTest, AClosedFormSearchesNoMore) {
    form->restartSearchDelay();
    form->close();
    timers.advance(10s);
    EXPECT_TRUE(view.searchTimes.empty());
}

}  // namespace
}  // namespace quorvel::testing
