#include "ui/search_form.h"

namespace quorvel {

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

std::uint32_t SearchForm::typeMask(const std::array<bool, kTypeBoxCount>& ticked) const {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < kTypeBoxCount; ++i) {
        if (ticked[i])
            mask |= typeValues_[i];
    }
    return mask;
}

std::optional<std::vector<SearchRow>> SearchForm::runSearch(bool force, const SearchInput& input) {
    const std::u16string_view brand = input.brandText.substr(0, kSearchTextLimit);
    const std::u16string_view model = input.modelText.substr(0, kSearchTextLimit);
    if (!force && model == lastModelText_)
        return std::nullopt;
    lastModelText_.assign(model);
    return database_.search(typeMask(input.ticked), brand, model, settings_.maxResult);
}

}  // namespace quorvel
