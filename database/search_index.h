#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error_code.h"
#include "database/name_folding.h"
#include "database/owned_array.h"

namespace quorvel {

class CodeDatabase;

// What a search reads, laid out at load so that a search is one linear pass over contiguous memory: the
// brands with their names and main brands, and in search order every model that can ever be a result
// (its record is in the table, its brand exists, its type mask is not 0) with its type mask, its record
// number and its folded name. Consecutive models of one brand record form a run, so a search skips the
// models of brands that did not match without looking at them.
class SearchIndex {
  public:
    static constexpr std::uint32_t kNoBrand = 0xFFFFFFFF;

    // One per brand record, in table order.
    struct Brand {
        std::u16string_view name;
        std::uint32_t main = kNoBrand;  // record number of an alias's main brand; kNoBrand when none
    };

    // Lays out the loaded tables; kDatabaseNoMemory (and an empty index) when the memory cannot be had.
    ErrorCode build(const CodeDatabase& database, const NameFolding& folding);
    // Folds every name again for another ignore set, in the memory it has (a folded name is never longer
    // than the name).
    void refold(const CodeDatabase& database, const NameFolding& folding);
    void reset();

    std::span<const Brand> brands() const { return brands_.view(); }
    // The record numbers (table 1), in search order, of the first `limit` models whose type mask meets
    // `mask`, whose brand record has non-zero `flags` (one per brand record) and whose folded name contains
    // `needle` (folded already; empty matches every name).
    void matches(std::uint32_t mask, const std::uint8_t* flags, std::u16string_view needle, std::size_t limit,
                 std::vector<std::uint32_t>& records) const;

    // Bytes held, for measurements.
    std::size_t memoryBytes() const;

  private:
    struct Run {
        std::uint32_t first;  // position of its first model
        std::uint32_t brand;  // brand record number
    };

    void foldNames(const CodeDatabase& database, const NameFolding& folding);
    void nameMatches(std::uint32_t begin, std::uint32_t end, std::uint32_t mask, std::u16string_view needle,
                     std::size_t limit, std::vector<std::uint32_t>& records) const;

    OwnedArray<Brand> brands_;
    OwnedArray<Run> runs_;
    // Per position in search order.
    OwnedArray<std::uint32_t> typeMasks_;
    OwnedArray<std::uint32_t> records_;
    // Where each folded name starts in names_, one more for the end; each name ends with a 0 unit.
    OwnedArray<std::uint32_t> nameStarts_;
    // Room for every name unfolded, so that refolding needs no memory.
    OwnedArray<char16_t> names_;
};

}  // namespace quorvel
