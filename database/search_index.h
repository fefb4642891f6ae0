#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error_code.h"
#include "database/name_folding.h"
#include "database/owned_array.h"
#include "database/parallel_work.h"
#include "database/text_index.h"
#include "database/unit_search.h"

namespace quorvel {

class CodeDatabase;

// What a search reads, laid out at load so that a search is one linear pass over contiguous memory: the
// brands with their names and main brands, and in search order every model that can ever be a result
// (its record is in the table, its brand exists, its type mask is not 0) with its type mask, its record
// number and its folded name, and what a result row shows of it. Consecutive models of one brand record form
// a run, so a search skips the models of brands that did not match without looking at them. When no name has
// a unit from 0x100 on (the usual case), the names are kept as bytes: half the memory, and twice the units
// per comparison.
class SearchIndex {
  public:
    static constexpr std::uint32_t kNoBrand = 0xFFFFFFFF;
    static constexpr std::uint32_t kNoType = 0xFFFFFFFF;

    // One per brand record, in table order.
    struct Brand {
        std::u16string_view name;
        std::uint32_t main = kNoBrand;  // record number of an alias's main brand; kNoBrand when none
    };

    // What a result row shows of a model, kept in search order so that filling rows reads memory in order.
    // Without initialisers: the array of them for every model is written once, in parts by several threads,
    // rather than first filled by one.
    struct RowFacts {
        std::uint32_t modelId;
        std::uint32_t code;
        std::uint32_t name;  // heap index of the name as stored
        std::uint32_t nameLength;
        std::uint32_t type;  // the type whose name the row shows, see typeNameAt
        bool keyAssignment;  // the model or the first code record of its code has a document
    };

    // Lays out the loaded tables, the models in parts that `runner` shares out; kDatabaseNoMemory (and an
    // empty index) when the memory cannot be had.
    ErrorCode build(const CodeDatabase& database, const NameFolding& folding, PartRunner& runner);
    // Folds every name again for another ignore set, in the memory it has (a folded name is never longer
    // than the name).
    void refold(const CodeDatabase& database, const NameFolding& folding);
    void reset();

    std::span<const Brand> brands() const { return brands_.view(); }
    // The aliases of a brand record (their record numbers), in display order.
    std::span<const std::uint32_t> aliasesOf(std::uint32_t brand) const {
        return {aliases_.data() + aliasStarts_[brand], aliases_.data() + aliasStarts_[brand + 1]};
    }
    // The name of the first device type (table order) whose type mask is exactly `typeMask`; empty if none.
    std::u16string_view typeName(std::uint32_t typeMask) const;
    // The positions in search order of the first `limit` models whose type mask meets `mask`, whose brand
    // record has non-zero `flags` (one per brand record) and whose folded name contains `needle` (folded
    // already; empty matches every name).
    void matches(std::uint32_t mask, const std::uint8_t* flags, std::u16string_view needle, std::size_t limit,
                 std::vector<std::uint32_t>& positions) const;
    const RowFacts& rowFacts(std::uint32_t position) const { return rows_[position]; }
    std::u16string_view typeNameAt(std::uint32_t type) const {
        return type < typeNames_.size() ? typeNames_[type].name : std::u16string_view{};
    }
    // The brand record of the model at `position`, found from the run before it: `run` is where to start
    // looking (0, or the run of an earlier position) and becomes the run of this one.
    std::uint32_t brandAt(std::uint32_t position, std::size_t& run) const;
    // The scan names are searched with; the widest the processor has unless set otherwise.
    void setUnitScan(UnitScan scan) { scan_ = scan; }

    // The index of the names' three-unit pieces, built apart from the rest (by a thread of its own) while
    // searches scan the names; they use it once it is ready. Neither the names may change while it is
    // built, nor may it be reset then.
    void buildTextIndex(const std::atomic<bool>& cancel);
    void setTextIndexUse(TextIndexUse use) { textIndexUse_ = use; }
    void resetTextIndex() { text_.reset(); }
    bool textIndexReady() const { return text_.ready(); }
    std::size_t textIndexBytes() const { return text_.ready() ? text_.memoryBytes() : 0; }

    // Bytes held, for measurements.
    std::size_t memoryBytes() const;

  private:
    struct TypeName {
        std::uint32_t mask;
        std::u16string_view name;
    };
    struct Run {
        std::uint32_t first;  // position of its first model
        std::uint32_t brand;  // brand record number
    };

    std::uint32_t typeOf(std::uint32_t typeMask) const;
    template <typename Unit>
    void countUnits(const Unit* names);
    NeedleProbes probesFor(std::u16string_view needle) const;
    bool listBrands(const CodeDatabase& database);
    bool listTypes(const CodeDatabase& database);
    struct Part;
    struct CodeDocuments;
    void layOutPart(const CodeDatabase& database, std::span<const std::uint32_t> order,
                    const CodeDocuments& documents, Part& part);
    bool join(std::vector<Part>& parts);
    template <typename Unit>
    void foldPart(const CodeDatabase& database, const NameFolding& folding, const Part& part, Unit* names);
    template <typename Unit>
    void refold(const CodeDatabase& database, const NameFolding& folding, Unit* names);
    template <typename Unit>
    void nameMatches(const Unit* names, std::uint32_t begin, std::uint32_t end, std::uint32_t mask,
                     std::span<const Unit> needle, NeedleProbes probes, std::size_t limit,
                     std::vector<std::uint32_t>& positions) const;
    template <typename Unit>
    bool listedMatches(const Unit* names, std::uint32_t mask, const std::uint8_t* flags,
                       std::span<const Unit> needle, NeedleProbes probes, std::size_t limit,
                       std::vector<std::uint32_t>& positions) const;

    UnitScan scan_ = widestUnitScan();
    OwnedArray<Brand> brands_;
    // Where each brand's aliases start in aliases_, one more for the end.
    OwnedArray<std::uint32_t> aliasStarts_;
    OwnedArray<std::uint32_t> aliases_;
    // By type mask, the first of each.
    OwnedArray<TypeName> typeNames_;
    OwnedArray<Run> runs_;
    std::size_t runCount_ = 0;
    // Per position in search order (the arrays may be longer).
    std::size_t positions_ = 0;
    OwnedArray<std::uint32_t> typeMasks_;
    OwnedArray<RowFacts> rows_;
    // Where each folded name starts, one more for the end; each name ends with a 0 unit.
    OwnedArray<std::uint32_t> nameStarts_;
    // The folded names, in one of the two, with room for every name unfolded so that refolding needs no
    // memory.
    OwnedArray<std::uint8_t> narrowNames_;
    OwnedArray<char16_t> wideNames_;
    // How often each unit (its low byte) occurs in a sample of the folded names.
    std::array<std::uint32_t, 256> unitCounts_{};
    TextIndex text_;
    TextIndexUse textIndexUse_ = TextIndexUse::whenWorthIt;
};

}  // namespace quorvel
