#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "database/owned_array.h"

namespace quorvel {

// When searches take the text index: never (it is not built), when a text's list is short enough to be
// cheaper than a scan (the default), or for every text it serves (for tests).
enum class TextIndexUse : std::uint8_t { never, whenWorthIt, always };

// Where the three-unit pieces of the folded model names occur: for each piece (hashed into one of many
// lists, so a list may also hold other pieces'), the positions of the names holding it, ascending, each
// as its distance from the one before in seven-bit groups. A model text of three units or more is looked
// for in the names of its rarest piece's list alone, instead of in every name.
//
// It is built by a thread of its own while searches go on without it; `ready` says when it may be used.
// Nothing else may change it while it is being built, and it must not be reset while a build runs.
class TextIndex {
  public:
    // The shortest model text the index serves.
    static constexpr std::size_t kPieceUnits = 3;

    // Builds over the names: name p runs from starts[p] to the first 0 unit before starts[p + 1]. Stops,
    // unready, when `cancel` becomes true or the memory cannot be had.
    template <typename Unit>
    void build(const Unit* names, std::span<const std::uint32_t> starts, const std::atomic<bool>& cancel);
    void reset();
    bool ready() const { return ready_.load(std::memory_order_acquire); }

    // The list the names holding `needle` (at least kPieceUnits units, none 0) are all in: the shortest of
    // its pieces' lists. Only once ready.
    template <typename Unit>
    std::span<const std::uint8_t> listFor(std::span<const Unit> needle) const;
    // The positions of a list in ascending order, one by one: `next` gives false at its end.
    class Positions {
      public:
        explicit Positions(std::span<const std::uint8_t> list)
            : at_(list.data()), end_(list.data() + list.size()) {}
        bool next(std::uint32_t& position) {
            if (at_ == end_)
                return false;
            std::uint32_t distance = 0;
            for (int shift = 0; at_ != end_; shift += 7) {
                const std::uint8_t byte = *at_++;
                distance |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
                if ((byte & 0x80) == 0)
                    break;
            }
            position_ += distance;
            position = position_ - 1;
            return true;
        }

      private:
        const std::uint8_t* at_;
        const std::uint8_t* end_;
        std::uint32_t position_ = 0;  // one more than the last position given
    };

    std::size_t memoryBytes() const { return offsets_.size() * sizeof(std::uint32_t) + postings_.size(); }

  private:
    // About one list for every two names, between these: fewer lists would hold more pieces each, more
    // would cost more memory than they save.
    static constexpr int kFewestListBits = 10;
    static constexpr int kMostListBits = 18;

    std::size_t listOf(std::uint64_t a, std::uint64_t b, std::uint64_t c) const {
        return static_cast<std::size_t>(((a | b << 16 | c << 32) * 0x9E3779B97F4A7C15ull) >>
                                        (64 - listBits_));
    }

    int listBits_ = kFewestListBits;
    // Where each list starts in postings_, one more for the end.
    OwnedArray<std::uint32_t> offsets_;
    OwnedArray<std::uint8_t> postings_;
    std::atomic<bool> ready_{false};
};

extern template void TextIndex::build(const std::uint8_t*, std::span<const std::uint32_t>,
                                      const std::atomic<bool>&);
extern template void TextIndex::build(const char16_t*, std::span<const std::uint32_t>,
                                      const std::atomic<bool>&);
extern template std::span<const std::uint8_t> TextIndex::listFor(std::span<const std::uint8_t>) const;
extern template std::span<const std::uint8_t> TextIndex::listFor(std::span<const char16_t>) const;

}  // namespace quorvel
