/*
 * Builds the table of picture ids, sizes and roles at compile time and hands it out whole or one
 * entry at a time. The entries are appended in ascending id order, and the compiler checks both
 * their number and their order before the lookup may rely on them. The table is constant with
 * static storage, so the span and the entry pointers stay valid for the whole run.
 */
#include "ui/skin/picture_catalogue.h"

#include <algorithm>
#include <array>

namespace quorvel {
namespace {

constexpr auto buildCatalogue() {
    // The length is fixed by hand, so adding or removing a picture means changing 79 too.
    std::array<PictureInfo, 79> pictures{};
    std::size_t n = 0;
    // One entry too many would write past the array, which a constant expression may not do, so
    // that also stops the build.
    auto add = [&](PictureInfo info) { pictures[n++] = info; };
    add({128, 256, 256, "window icon"});
    add({157, 564, 516, "programming panel background"});
    add({168, 480, 236, "information window background"});
    add({170, 220, 220, "alignment lamp, yellow"});
    add({171, 220, 220, "alignment lamp, red"});
    add({172, 220, 220, "alignment lamp, green"});
    for (int id = 173; id <= 176; ++id)
        add({id, 320, 220, "press picture"});
    add({184, 654, 310, "start-up window background"});
    for (int id = 185; id <= 190; ++id)
        add({id, 552, 120, "how-to frame"});
    add({191, 120, 28, "Ok button"});
    // The spinner turns through 219, 198..216, 222, 221, 220, 197; 217 and 218 among them are the two
    // activity icons of the same size.
    for (int id = 197; id <= 222; ++id) {
        // The two icons are added inside the loop because their ids fall between spinner frames;
        // adding them after it would break the id order.
        if (id == 217) {
            add({id, 64, 64, "activity icon, done"});
        } else if (id == 218) {
            add({id, 64, 64, "activity icon, warning"});
        } else {
            add({id, 64, 64, "spinner frame"});
        }
    }
    add({223, 800, 600, "main window background"});
    add({224, 149, 50, "Identify button, down"});
    add({225, 149, 50, "Identify button, up and disabled"});
    add({226, 184, 62, "Program button, up and focus"});
    add({227, 184, 62, "Program button, down"});
    add({228, 184, 62, "Program button, disabled"});
    add({229, 149, 50, "Identify button, focus and running"});
    for (int id = 250; id <= 255; ++id)
        add({id, 112, 24, "device key, focus"});
    for (int id = 260; id <= 265; ++id)
        add({id, 112, 24, "device key, up and disabled"});
    for (int id = 270; id <= 275; ++id)
        add({id, 112, 24, "device key, down"});
    for (int id = 280; id <= 285; ++id)
        add({id, 112, 24, "device key, being chosen"});
    add({288, 36, 21, "key-map button, up and focus"});
    add({289, 36, 21, "key-map button, disabled"});
    add({290, 36, 21, "key-map button, down"});
    add({291, 32, 18, "key-map mark of the results table"});
    // A throw reached during constant evaluation is a compile error, so unfilled entries with id 0
    // cannot remain at the end.
    if (n != pictures.size())
        throw "the array's length differs from the pictures added";
    return pictures;
}

constexpr auto kCatalogue = buildCatalogue();
static_assert(std::is_sorted(kCatalogue.begin(), kCatalogue.end(),
                             [](const PictureInfo& a, const PictureInfo& b) { return a.id < b.id; }));

}  // namespace

std::span<const PictureInfo> pictureCatalogue() {
    return kCatalogue;
}

const PictureInfo* findPicture(int id) {
    // The search gives the first entry whose id is not below the wanted one, hence the equality
    // test: 192 lands on 197 and yields nullptr, and 9999 reaches the end.
    auto it = std::lower_bound(kCatalogue.begin(), kCatalogue.end(), id,
                               [](const PictureInfo& info, int value) { return info.id < value; });
    return it != kCatalogue.end() && it->id == id ? &*it : nullptr;
}

}  // namespace quorvel
