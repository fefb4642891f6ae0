#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "database/code_database.h"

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
    std::u16string_view brandText;
    std::u16string_view modelText;
};

// The logic of the search form: the values behind the type boxes, the catalogue search with the form's
// values and the MaxResult setting, and the model text of the last search, which the poll compares.
class SearchForm {
  public:
    SearchForm(CodeDatabase& database, const Settings& settings) : database_(database), settings_(settings) {}

    // Reads the type boxes and the brand list from the database; a hidden box gets the value 0.
    SearchLists fillLists();

    // The rows of a search with the form's values when `force` is set or the model text differs from the
    // last searched one; none when nothing was searched.
    std::optional<std::vector<SearchRow>> runSearch(bool force, const SearchInput& input);

    // The OR of the values of the ticked boxes; 0 (all types) when none is ticked.
    std::uint32_t typeMask(const std::array<bool, kTypeBoxCount>& ticked) const;
    std::uint32_t typeValue(std::size_t box) const { return box < kTypeBoxCount ? typeValues_[box] : 0; }
    const std::u16string& lastModelText() const { return lastModelText_; }

  private:
    CodeDatabase& database_;
    const Settings& settings_;
    std::array<std::uint32_t, kTypeBoxCount> typeValues_{};
    std::u16string lastModelText_;
};

}  // namespace quorvel
