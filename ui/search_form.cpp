#include "ui/search_form.h"

#include <algorithm>

#include "context/app_context.h"
#include "ui/main_window_resources.h"

namespace quorvel {

using namespace main_window;

SearchForm::SearchForm(CodeDatabase& database, const Settings& settings, WindowTimers& timers,
                       SearchFormView& view)
    : database_(database), settings_(settings), timers_(timers), view_(view) {
    timers_.setHandler(kSearchDelayTimerId, [this] {
        timers_.stop(kSearchDelayTimerId);
        runSearch(true);
    });
    // While a delayed search is pending it will search anyway: a poll then would only search a text that is
    // still being typed, and a burst of edits would give two searches instead of one.
    timers_.setHandler(kSearchPollTimerId, [this] {
        if (!timers_.active(kSearchDelayTimerId))
            runSearch(false);
    });
}

SearchForm::~SearchForm() {
    close();
    timers_.setHandler(kSearchDelayTimerId, {});
    timers_.setHandler(kSearchPollTimerId, {});
}

SearchLists SearchForm::fillLists() {
    SearchLists lists;
    const DeviceTypeBoxes boxes = database_.deviceTypeBoxes();
    for (std::size_t i = 0; i < kTypeBoxCount; ++i) {
        const DeviceTypeBox& box = boxes.boxes[i];
        typeValues_[i] = box.shown ? box.value : 0;
        lists.typeBoxes[i] = {box.shown, box.shown ? std::u16string(box.caption) : std::u16string()};
    }
    lists.brands = database_.brandList();
    return lists;
}

void SearchForm::open() {
    view_.showModelFieldColour(kModelFieldOpening);
    timers_.start(kSearchPollTimerId, kSearchPollPeriod, true);
}

void SearchForm::close() {
    timers_.stop(kSearchDelayTimerId);
    timers_.stop(kSearchPollTimerId);
}

std::uint32_t SearchForm::typeMask(const std::array<bool, kTypeBoxCount>& ticked) const {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < kTypeBoxCount; ++i) {
        if (ticked[i])
            mask |= typeValues_[i];
    }
    return mask;
}

void SearchForm::runSearch(bool force) {
    const SearchInput input = view_.searchInput();
    const std::u16string_view brand = std::u16string_view(input.brandText).substr(0, kSearchTextLimit);
    const std::u16string_view model = std::u16string_view(input.modelText).substr(0, kSearchTextLimit);
    if (!force && model == lastModelText_)
        return;
    lastModelText_.assign(model);
    // One row beyond the limit tells whether more models match; the database returns at most
    // kMaxSearchRows, so a table of that many is taken as cut.
    const std::int32_t limit = std::clamp(settings_.maxResult, 0, kMaxSearchRows);
    std::vector<SearchRow> rows = database_.search(typeMask(input.ticked), brand, model, limit + 1);
    const std::size_t shown = static_cast<std::size_t>(limit);
    const bool cut = rows.size() > shown || (limit == kMaxSearchRows && rows.size() == shown);
    if (rows.size() > shown)
        rows.resize(shown);
    note_ = rows.empty() && !cut ? ResultsNote::noModels : cut ? ResultsNote::moreModels : ResultsNote::none;
    resultModels_.resize(rows.size());
    std::transform(rows.begin(), rows.end(), resultModels_.begin(),
                   [](const SearchRow& r) { return r.modelId; });
    view_.showResults(std::move(rows), note_);
}

void SearchForm::restartSearchDelay() {
    timers_.stop(kSearchDelayTimerId);
    timers_.start(kSearchDelayTimerId, AppContext::kSearchDelay, false);
}

void SearchForm::resetClicked() {
    // No search of its own: the model field's change notification or the poll leads to one.
    view_.clearForm();
}

void SearchForm::modelFieldFocused(bool focused) {
    view_.showModelFieldColour(focused ? kModelFieldFocused : kModelFieldUnfocused);
}

const std::uint32_t* SearchForm::modelAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= resultModels_.size())
        return nullptr;
    return &resultModels_[static_cast<std::size_t>(row)];
}

void SearchForm::rowClicked(int row, int column) {
    if (column != kKeysColumn)
        return;
    if (const std::uint32_t* model = modelAt(row))
        view_.keyAssignmentAsked(*model);
}

void SearchForm::rowDoubleClicked(int row, int column) {
    if (column < kRowNumberColumn || column > kCodeColumn)
        return;
    if (const std::uint32_t* model = modelAt(row))
        view_.modelPicked(*model);
}

}  // namespace quorvel
