/*
 * Builds and reads an inverted index from three-unit pieces of names to name positions, held as
 * one byte array plus a table of list starts. The build walks the names twice in the same order,
 * first to size each list and then to write it, so both walks must yield the same distances.
 * Raising the ready flag is the last step, and a build that stops early goes through reset.
 * Readers must see the flag raised before they ask for a list, since the other members are plain
 * data.
 */
#include "database/text_index.h"

#include <algorithm>

namespace quorvel {

namespace {

// Names between two looks at the cancel flag.
constexpr std::size_t kNamesBetweenChecks = 4096;

// Must agree with the writing loop in build, as the space for each list is counted with it: 127
// takes one byte, 128 takes two.
std::size_t groupsOf(std::uint32_t distance) {
    std::size_t groups = 1;
    while (distance >= 0x80) {
        distance >>= 7;
        ++groups;
    }
    return groups;
}

}  // namespace

void TextIndex::reset() {
    ready_.store(false, std::memory_order_release);
    offsets_.reset();
    postings_.reset();
}

template <typename Unit>
void TextIndex::build(const Unit* names, std::span<const std::uint32_t> starts,
                      const std::atomic<bool>& cancel) {
    reset();
    if (starts.empty())
        return;
    const std::size_t positions = starts.size() - 1;
    listBits_ = kFewestListBits;
    // Picks the smallest power of two that is at least half the number of names, within the
    // limits: 100000 names need 50000 lists, so 16 bits.
    while (listBits_ < kMostListBits && (std::size_t{1} << listBits_) < positions / 2)
        ++listBits_;
    const std::size_t lists = std::size_t{1} << listBits_;
    // Per list: the last position put in (plus one; 0 for none) and its size, then where it is written.
    OwnedArray<std::uint32_t> last;
    OwnedArray<std::uint32_t> cursor;
    if (!last.allocate(lists) || !cursor.allocate(lists) || !offsets_.allocate(lists + 1))
        return reset();

    // Calls `add(list, position)` once for each list a name's pieces are in; false when cancelled.
    const auto walk = [&](auto&& add) {
        std::fill_n(last.data(), lists, 0u);
        for (std::size_t p = 0; p < positions; ++p) {
            if (p % kNamesBetweenChecks == 0 && cancel.load(std::memory_order_relaxed))
                return false;
            const Unit* name = names + starts[p];
            const Unit* end = names + starts[p + 1];
            // The bound is tested before name[2] is read, so a name of fewer than three units adds
            // nothing.
            for (; name + 2 < end && name[2] != 0 && name[0] != 0 && name[1] != 0; ++name) {
                const std::size_t list = listOf(name[0], name[1], name[2]);
                // Positions count from one here, so a distance is never 0. A list hit twice by the
                // same name gets it once; names 4 and 9 are stored as 5 and 5.
                if (last[list] == p + 1)
                    continue;
                add(list, static_cast<std::uint32_t>(p + 1) - last[list]);
                last[list] = static_cast<std::uint32_t>(p + 1);
            }
        }
        return true;
    };

    std::fill_n(cursor.data(), lists, 0u);
    std::uint64_t total = 0;
    if (!walk([&](std::size_t list, std::uint32_t distance) {
            const std::size_t groups = groupsOf(distance);
            cursor[list] += static_cast<std::uint32_t>(groups);
            total += groups;
        })) {
        return reset();
    }
    // Offsets are 32 bits wide. No single count exceeds the total, so once the total fits, no
    // count in `cursor` has wrapped either.
    if (total > UINT32_MAX || !postings_.allocate(static_cast<std::size_t>(total)))
        return reset();
    std::uint32_t offset = 0;
    // Turns sizes into starts: sizes 3, 0, 2 give offsets 0, 3, 3, 5. `cursor` then becomes the
    // place where each list is written next.
    for (std::size_t list = 0; list < lists; ++list) {
        offsets_[list] = offset;
        offset += cursor[list];
        cursor[list] = offsets_[list];
    }
    offsets_[lists] = offset;
    std::uint8_t* const out = postings_.data();
    if (!walk([&](std::size_t list, std::uint32_t distance) {
            std::uint32_t& at = cursor[list];
            while (distance >= 0x80) {
                // The cast keeps the low eight bits, with the top one saying that more follow: 300
                // becomes 0xAC, 0x02.
                out[at++] = static_cast<std::uint8_t>(distance | 0x80);
                distance >>= 7;
            }
            out[at++] = static_cast<std::uint8_t>(distance);
        })) {
        return reset();
    }
    ready_.store(true, std::memory_order_release);
}

template <typename Unit>
std::span<const std::uint8_t> TextIndex::listFor(std::span<const Unit> needle) const {
    // A name holding the needle is in the list of every one of its pieces, so any of them would do
    // and the one with the fewest bytes is taken. Lists are shared between pieces, so the caller
    // must still check each name.
    std::size_t best = listOf(needle[0], needle[1], needle[2]);
    for (std::size_t i = 1; i + 2 < needle.size(); ++i) {
        const std::size_t list = listOf(needle[i], needle[i + 1], needle[i + 2]);
        if (offsets_[list + 1] - offsets_[list] < offsets_[best + 1] - offsets_[best])
            best = list;
    }
    return {postings_.data() + offsets_[best], offsets_[best + 1] - offsets_[best]};
}

template void TextIndex::build(const std::uint8_t*, std::span<const std::uint32_t>, const std::atomic<bool>&);
template void TextIndex::build(const char16_t*, std::span<const std::uint32_t>, const std::atomic<bool>&);
template std::span<const std::uint8_t> TextIndex::listFor(std::span<const std::uint8_t>) const;
template std::span<const std::uint8_t> TextIndex::listFor(std::span<const char16_t>) const;

}  // namespace quorvel
