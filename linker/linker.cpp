/*
 * Places object modules in a fixed image and resolves their references in two phases. After
 * reset(), sections, code, symbols and relocations are gathered: a relative section starts where
 * the previous one ended, code is copied at once, and a relocation belongs to the section that is
 * current. link() then turns section-relative symbol values into addresses and patches the image
 * with them. It changes the tables in place, so it must run only once after a reset(). Relocations
 * refer to symbols by index, which is why entries are merged or appended but not moved.
 */
#include "linker/linker.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "linker/linker_errors.h"

namespace quorvel {

namespace {

constexpr std::uint32_t kNoSymbolIndex = 0xFFFFFFFF;
// A symbol of this name sets the address limit and does not enter the symbol table.
constexpr std::string_view kAddressLimitName = "LAST_ADD_COMMON";

// Folds only the letters A to Z, independent of the locale. The sizes are compared first, since
// std::equal() reads as many characters from b as a has.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The highest address a relocation of this type writes, relative to its own address.
unsigned patchReach(std::uint8_t type) {
    switch (type) {
        case kRelocWord:
        case kRelocWordReversed:
        case kRelocWord12:
            return 1;
        case kRelocSplitWord:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

// Only the counts are cleared, so old table entries remain but are out of reach of the accessors.
// The trace sink stays attached.
void Linker::reset() {
    image_.fill(0xFF);
    sectionCount_ = 0;
    symbolCount_ = 0;
    relocationCount_ = 0;
    codeTotal_ = 0;
    currentSection_ = 0;
    imageStart_ = 0;
    imageEnd_ = 0;
    addressLimit_ = kNoAddressLimit;
}

void Linker::trace(const char* format, ...) const {
    if (!trace_)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf() returns the length the full text would have, so it is capped at what the buffer
    // holds: a line of 600 characters is written as its first 511, without its line end. A
    // negative result writes nothing.
    if (length > 0)
        trace_->write(std::string_view(line, std::min<std::size_t>(length, sizeof line - 1)));
}

void Linker::traceCodeBytes(std::span<const std::uint8_t> bytes) const {
    if (!trace_)
        return;
    static constexpr char kDigits[] = "0123456789abcdef";
    // Holds 128 bytes at three characters each. The size must stay a multiple of three, or the
    // test for a full buffer would never match. 300 bytes go out in pieces of 128, 128 and 44.
    char piece[3 * 128];
    std::size_t length = 0;
    for (const std::uint8_t byte : bytes) {
        piece[length++] = kDigits[byte >> 4];
        piece[length++] = kDigits[byte & 0xF];
        piece[length++] = ' ';
        if (length == sizeof piece) {
            trace_->write(std::string_view(piece, length));
            length = 0;
        }
    }
    trace_->write(std::string_view(piece, length));
    trace_->write("\n");
}

// Opens a section and makes it current. The first section must be absolute and the later ones must
// not be, so the image is one run of sections from a single start address.
ErrorCode Linker::startSection(std::uint16_t attributes, std::uint16_t address) {
    if (sectionCount_ == kMaxSections)
        return kLinkerTooManySections;
    const std::size_t i = sectionCount_;
    Section section;
    section.attributes = attributes;
    if (attributes & kAttrAbs) {
        if (i != 0)
            return kLinkerLateAbsoluteSection;
        section.start = address;
        imageStart_ = address;
    } else {
        if (i == 0)
            return kLinkerFirstSectionNotAbsolute;
        const Section& previous = sections_[i - 1];
        // The previous section's length is final at this point, because addCode() extends only the
        // current section and that is always the newest. A section of 0x20 bytes at 0x100 is
        // followed by one at 0x120.
        section.start = static_cast<std::uint16_t>(previous.start + previous.length);
    }
    section.codeTotalAtStart = static_cast<std::uint16_t>(codeTotal_);
    // The section's relocations form one run from this index, as addRelocation() appends to the
    // table and counts for the current section.
    section.firstRelocation = static_cast<std::uint16_t>(relocationCount_);
    sections_[i] = section;
    ++sectionCount_;
    currentSection_ = static_cast<std::uint32_t>(i);
    return kSuccess;
}

// Appends to the current section and may be called several times for it. Both limits are tested
// before anything is written, so a refused piece leaves image and counts unchanged.
ErrorCode Linker::addCode(std::span<const std::uint8_t> bytes) {
    if (sectionCount_ == 0)
        return kLinkerNoSection;
    Section& section = sections_[currentSection_];
    const std::int64_t length = static_cast<std::int64_t>(bytes.size());
    trace("AddCode %x-%x\n", section.start, static_cast<unsigned>(length));
    // Keeps the total below 0x7FFF: at 0x7FF0, 0xE more bytes pass and 0xF fail. The signed
    // arithmetic lets a huge length make the right side negative instead of wrapping.
    if (static_cast<std::int64_t>(codeTotal_) >= 0x7FFF - length)
        return kLinkerCodeTotalExceeded;
    const std::int64_t at = std::int64_t{section.start} + section.length;
    if (at + length > static_cast<std::int64_t>(kImageSize))
        return kLinkerSectionOutsideImage;
    std::copy(bytes.begin(), bytes.end(), image_.begin() + at);
    codeTotal_ += static_cast<std::uint32_t>(length);
    section.length = static_cast<std::uint16_t>(section.length + length);
    // The end is inclusive: 0x20 bytes at 0x100 give 0x11F.
    imageEnd_ = section.start + section.length - 1;
    traceCodeBytes(bytes);
    return kSuccess;
}

// Local symbols match by section and number, the others by name regardless of case, and the two
// groups never match each other. Returns the index of the first match or -1.
std::int64_t Linker::findSymbol(const SymbolRecord& record) const {
    const bool local = record.attributes & kAttrLoc;
    const std::string_view name = record.nameView();
    for (std::size_t i = 0; i < symbolCount_; ++i) {
        const SymbolRecord& entry = symbols_[i];
        const bool entryLocal = entry.attributes & kAttrLoc;
        if (local ? (entryLocal && entry.section == record.section && entry.number == record.number)
                  : (!entryLocal && sameNameIgnoringCase(entry.nameView(), name))) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

// Adds a symbol or merges it with the entry it matches. The index, if asked for, is kNoSymbolIndex
// after a failure and also for the address limit, which succeeds without an entry.
ErrorCode Linker::addSymbol(const SymbolRecord& record, std::uint32_t* index) {
    if (index)
        *index = kNoSymbolIndex;
    if (record.nameView() == kAddressLimitName) {
        addressLimit_ = record.value;
        return kSuccess;
    }
    const std::int64_t found = findSymbol(record);
    if (found >= 0) {
        SymbolRecord& entry = symbols_[static_cast<std::size_t>(found)];
        // A public record supplies section and value to an entry that was only referenced so far.
        // Any other record leaves both as they are and adds just its attribute bits, so references
        // and the definition may come in either order.
        if (record.attributes & kAttrPub) {
            if (entry.attributes & kAttrPub)
                return kLinkerDuplicatePublic;
            entry.section = record.section;
            entry.value = record.value;
        }
        // This also keeps the public bit on the entry, by which a second public definition is
        // recognised.
        entry.attributes |= record.attributes;
        if (index)
            *index = static_cast<std::uint32_t>(found);
        return kSuccess;
    }
    if (symbolCount_ == kMaxSymbols)
        return kLinkerTableFull;
    symbols_[symbolCount_] = record;
    if (index)
        *index = static_cast<std::uint32_t>(symbolCount_);
    ++symbolCount_;
    return kSuccess;
}

ErrorCode Linker::defineSymbol(std::uint16_t attributes, std::uint16_t section, std::uint16_t value,
                               std::uint16_t number, std::string_view name, std::uint32_t* index) {
    SymbolRecord record;
    record.attributes = attributes;
    record.section = section;
    record.value = value;
    record.number = number;
    record.setName(name);
    return addSymbol(record, index);
}

ErrorCode Linker::addRelocation(const RelocationRecord& record) {
    if (sectionCount_ == 0)
        return kLinkerNoSection;
    if (relocationCount_ == kMaxRelocations)
        return kLinkerTableFull;
    relocations_[relocationCount_++] = record;
    // The count must grow together with the table, because link() finds a section's relocations by
    // first index and count.
    ++sections_[currentSection_].relocationCount;
    return kSuccess;
}

ErrorCode Linker::referenceIndex(const SymbolRecord& target, std::uint16_t& index) {
    std::uint32_t found = kNoSymbolIndex;
    // The address limit is no entry of the table; looking it up must not overwrite it with 0xFFFF.
    if (target.nameView() != kAddressLimitName) {
        // A reference, not a second definition of a public symbol the module defines itself.
        if (const ErrorCode error =
                defineSymbol(static_cast<std::uint16_t>(target.attributes & ~kAttrPub), target.attributes,
                             0xFFFF, kNoNumber, target.nameView(), &found)) {
            return error;
        }
    }
    // The address limit leaves kNoSymbolIndex, which narrows to 0xFFFF. No symbol has that index,
    // so patchRelocation() refuses a relocation that takes its target from it.
    index = static_cast<std::uint16_t>(found);
    return kSuccess;
}

// Merges one module into the link state. An error stops midway and keeps what was added before it,
// so the link has to start again from reset().
ErrorCode Linker::addModule(std::span<const std::uint8_t> bytes) {
    ObjectModuleView module;
    if (const ErrorCode error = readObjectModule(bytes, module))
        return error;
    // Read before startSection() moves it. With section 4 current, number 1 in the module becomes
    // 5, the section that this module opens next. For the first module the base is 0, so its
    // number 0 is its own section.
    const std::uint32_t base = currentSection_;
    for (std::uint32_t i = 0; i < module.symbolCount; ++i) {
        SymbolRecord symbol = module.symbol(i);
        if (symbol.section != kNoSection)
            symbol.section = static_cast<std::uint16_t>(symbol.section + base);
        if (const ErrorCode error = addSymbol(symbol))
            return error;
    }
    // A module may consist of symbols alone; it then opens no section.
    if (!module.hasSection)
        return kSuccess;
    if (const ErrorCode error = startSection(module.section.attributes, module.section.address))
        return error;
    if (const ErrorCode error = addCode(module.code))
        return error;
    for (std::uint32_t i = 0; i < module.section.relocationCount; ++i) {
        RelocationRecord relocation = module.relocation(i);
        // The index in the module counts the module's own symbols. It is replaced by the index in
        // the linker's table, which differs as soon as other symbols were added before.
        if (relocation.targetKind & kTargetSym) {
            if (const ErrorCode error = referenceIndex(module.symbol(relocation.index), relocation.index)) {
                return error;
            }
        }
        if (const ErrorCode error = addRelocation(relocation))
            return error;
    }
    return kSuccess;
}

// Called before patching, when the address is still relative to the section, and again from
// patchRelocation() with the address in the image. An index outside the symbol table prints an
// empty name.
void Linker::traceRelocation(const RelocationRecord& relocation) const {
    if (!trace_)
        return;
    AttributeText kind;
    targetKindText(relocation.targetKind, kind);
    const SymbolRecord* symbol = symbolAt(relocation.index);
    const std::string_view name = symbol ? symbol->nameView() : std::string_view();
    const std::string_view type = relocationTypeName(relocation.type);
    trace("Rel Add %x, Att %x (%.*s), Type %d (%.*s), Idx %d (%.*s), Val %x\n", relocation.address,
          relocation.targetKind, static_cast<int>(kind.view.size()), kind.view.data(), relocation.type,
          static_cast<int>(type.size()), type.data(), relocation.index, static_cast<int>(name.size()),
          name.data(), relocation.addend);
}

// Adds the start of its section to each relocatable symbol, so offset 0x12 in a section at 0x300
// becomes 0x312. A second run would add the start again.
ErrorCode Linker::relocateSymbols() {
    for (std::size_t i = 0; i < symbolCount_; ++i) {
        SymbolRecord& symbol = symbols_[i];
        // Absolute wins over the other bits. The attributes are the merged ones: a public name
        // without the relative bit is moved once a reference has added the external bit to it.
        if ((symbol.attributes & kAttrAbs) || !(symbol.attributes & (kAttrRel | kAttrExt | kAttrLoc)))
            continue;
        // An external name with kNoSection that no module or generated symbol has defined ends the
        // link here.
        if (symbol.section == kNoSection || symbol.section >= sectionCount_)
            return kLinkerSymbolWithoutSection;
        symbol.value = static_cast<std::uint16_t>(symbol.value + sections_[symbol.section].start);
    }
    return kSuccess;
}

// Resolves one relocation and writes it into the image. The table entry is changed too: its
// address becomes an image address.
ErrorCode Linker::patchRelocation(const Section& section, RelocationRecord& relocation) {
    relocation.address = static_cast<std::uint16_t>(relocation.address + section.start);
    std::uint16_t target = 0;
    // If several kind bits are set, the first match in the order section, current, symbol decides.
    if (relocation.targetKind & kTargetSec) {
        if (relocation.index >= sectionCount_)
            return kLinkerMissingTargetSection;
        target = sections_[relocation.index].start;
    } else if (relocation.targetKind & kTargetCur) {
        target = section.start;
    } else if (relocation.targetKind & kTargetSym) {
        if (relocation.index >= symbolCount_)
            return kLinkerSymbolWithoutSection;
        // Already an address, because link() relocates the symbols before it patches.
        target = symbols_[relocation.index].value;
    } else {
        return kLinkerNoTargetKind;
    }
    // The sum wraps at 16 bits, so an addend of 0xFFFE acts as -2: target 0x300 gives 0x2FE.
    const std::uint16_t v = static_cast<std::uint16_t>(target + relocation.addend);
    traceRelocation(relocation);
    trace("Add %04x Relocated to: %04x\n", relocation.address, v);

    const std::uint32_t a = relocation.address;
    // Counts the last byte written, not just the first: a word at 0x7FFF would reach 0x8000 and is
    // refused, while a single byte there fits.
    if (a + patchReach(relocation.type) >= kImageSize)
        return kLinkerRelocationOutsideImage;
    const auto lo = static_cast<std::uint8_t>(v);
    const auto hi = static_cast<std::uint8_t>(v >> 8);
    switch (relocation.type) {
        case kRelocByte:
            // A plain byte must hold the whole value, whereas the low and high types deliberately
            // take one half of it and cannot overflow.
            if (v > 0xFF)
                return kLinkerByteOverflow;
            image_[a] = lo;
            return kSuccess;
        case kRelocLow:
            image_[a] = lo;
            return kSuccess;
        case kRelocHigh:
            image_[a] = hi;
            return kSuccess;
        case kRelocWord:
            // Low byte first: 0x1234 is stored as 34 12, and the reversed type below stores 12 34.
            image_[a] = lo;
            image_[a + 1] = hi;
            return kSuccess;
        case kRelocWordReversed:
            image_[a] = hi;
            image_[a + 1] = lo;
            return kSuccess;
        case kRelocWord12:
            // Merges bits 8 to 11 into the low half of the byte and keeps its high half, so the
            // code must hold zeros in that low half. With 0x20 there, the value 0x1234 gives 0x22
            // 0x34; the top four bits are dropped.
            image_[a] = static_cast<std::uint8_t>(image_[a] | (hi & 0x0F));
            image_[a + 1] = lo;
            return kSuccess;
        case kRelocSplitWord:
            image_[a + 1] = lo;
            image_[a + 3] = hi;
            return kLinkerBadRelocationType;
        default:
            return kLinkerBadRelocationType;
    }
}

// Relocates all symbols first and then patches section by section, since a relocation may name a
// symbol of a later section. The first error ends the patching and leaves the image partly
// patched.
ErrorCode Linker::link() {
    trace("---- Section ----\n");
    for (std::size_t i = 0; i < sectionCount_; ++i) {
        const Section& section = sections_[i];
        AttributeText text;
        attributeText(section.attributes, text);
        trace("Sec %d, Add %x, Att %x (%.*s), Len %d\n", static_cast<int>(i), section.start,
              section.attributes, static_cast<int>(text.view.size()), text.view.data(), section.length);
        for (std::size_t r = 0; r < section.relocationCount; ++r) {
            // relocationAt() returns null beyond the table, so the trace can run before the range
            // is checked further down.
            if (const RelocationRecord* relocation = relocationAt(section.firstRelocation + r)) {
                traceRelocation(*relocation);
            }
        }
    }

    // The result is held back until the symbols have been traced, so that the trace also shows the
    // symbol that failed.
    const ErrorCode symbolsResult = relocateSymbols();
    trace("---- Symbols relocated ----\n");
    for (std::size_t i = 0; i < symbolCount_; ++i) {
        const SymbolRecord& symbol = symbols_[i];
        AttributeText text;
        attributeText(symbol.attributes, text);
        const std::string_view name = symbol.nameView();
        trace("Sym %d %.*s, Att %x (%.*s), Sec %d, Num %d, Val %x\n", static_cast<int>(i),
              static_cast<int>(name.size()), name.data(), symbol.attributes,
              static_cast<int>(text.view.size()), text.view.data(), symbol.section, symbol.number,
              symbol.value);
    }
    if (symbolsResult)
        return symbolsResult;

    for (std::size_t i = 0; i < sectionCount_; ++i) {
        const Section& section = sections_[i];
        if (section.relocationCount == 0)
            continue;
        // Checked before the loop, which indexes the relocation table directly.
        if (std::size_t{section.firstRelocation} + section.relocationCount > relocationCount_) {
            return kLinkerMissingFirstRelocation;
        }
        for (std::size_t r = 0; r < section.relocationCount; ++r) {
            if (const ErrorCode error = patchRelocation(section, relocations_[section.firstRelocation + r])) {
                return error;
            }
        }
    }
    return kSuccess;
}

// Like the two accessors below, returns null for a negative or too large index. The pointer leads
// into the linker's own table, so its contents change when the entry is updated or reused after
// reset().
const Section* Linker::sectionAt(std::int64_t i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < sectionCount_) ? &sections_[static_cast<std::size_t>(i)]
                                                                   : nullptr;
}

// Merging and link() alter the entry in place, so a caller that needs the values as they are now
// has to copy the record.
const SymbolRecord* Linker::symbolAt(std::int64_t i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < symbolCount_) ? &symbols_[static_cast<std::size_t>(i)]
                                                                  : nullptr;
}

const RelocationRecord* Linker::relocationAt(std::int64_t i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < relocationCount_)
               ? &relocations_[static_cast<std::size_t>(i)]
               : nullptr;
}

}  // namespace quorvel
