#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error_code.h"
#include "linker/link_trace.h"
#include "linker/module_formats.h"

namespace quorvel {

inline constexpr std::size_t kImageSize = 0x8000;

struct Section {
    std::uint16_t attributes = 0;
    std::uint16_t start = 0;
    std::uint16_t length = 0;
    std::uint16_t relocationCount = 0;
    std::uint16_t codeTotalAtStart = 0;
    std::uint16_t firstRelocation = 0;
};

// The link state of a remote image: the 32 KiB image of the remote's address space, the section, symbol
// and relocation tables, and the mechanism that places object modules and patches their relocations.
// Every table is a fixed array, so linking never allocates.
class Linker {
  public:
    static constexpr std::size_t kMaxSections = 100;
    static constexpr std::size_t kMaxSymbols = 999;
    static constexpr std::size_t kMaxRelocations = 32767;
    static constexpr std::int32_t kNoAddressLimit = -1;

    Linker() { reset(); }
    Linker(const Linker&) = delete;
    Linker& operator=(const Linker&) = delete;

    void setTraceSink(LinkTraceSink* sink) { trace_ = sink; }

    void reset();
    ErrorCode startSection(std::uint16_t attributes, std::uint16_t address);
    ErrorCode addCode(std::span<const std::uint8_t> bytes);
    ErrorCode addSymbol(const SymbolRecord& record, std::uint32_t* index = nullptr);
    ErrorCode defineSymbol(std::uint16_t attributes, std::uint16_t section, std::uint16_t value,
                           std::uint16_t number, std::string_view name, std::uint32_t* index = nullptr);
    ErrorCode addRelocation(const RelocationRecord& record);
    // The bytes are the unpacked module (after the module buffer's length word).
    ErrorCode addModule(std::span<const std::uint8_t> module);
    ErrorCode link();

    const Section* sectionAt(std::int64_t i) const;
    const SymbolRecord* symbolAt(std::int64_t i) const;
    const RelocationRecord* relocationAt(std::int64_t i) const;
    std::size_t sectionCount() const { return sectionCount_; }
    std::size_t symbolCount() const { return symbolCount_; }
    std::size_t relocationCount() const { return relocationCount_; }
    std::uint32_t currentSection() const { return currentSection_; }

    std::uint32_t codeTotal() const { return codeTotal_; }
    std::uint16_t imageStart() const { return imageStart_; }
    std::int32_t imageEnd() const { return imageEnd_; }
    void setImageEnd(std::int32_t end) { imageEnd_ = end; }
    std::int32_t addressLimit() const { return addressLimit_; }

    std::span<std::uint8_t, kImageSize> image() { return image_; }
    std::span<const std::uint8_t, kImageSize> image() const { return image_; }

    // printf-style trace line; formatted only when a sink is attached.
    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  private:
    // The table index of a module symbol that a SYM relocation names.
    ErrorCode referenceIndex(const SymbolRecord& target, std::uint16_t& index);
    ErrorCode relocateSymbols();
    ErrorCode patchRelocation(const Section& section, RelocationRecord& relocation);
    void traceRelocation(const RelocationRecord& relocation) const;
    void traceCodeBytes(std::span<const std::uint8_t> bytes) const;
    std::int64_t findSymbol(const SymbolRecord& record) const;

    std::array<std::uint8_t, kImageSize> image_;
    std::array<Section, kMaxSections> sections_;
    std::array<SymbolRecord, kMaxSymbols> symbols_;
    std::array<RelocationRecord, kMaxRelocations> relocations_;
    std::size_t sectionCount_ = 0;
    std::size_t symbolCount_ = 0;
    std::size_t relocationCount_ = 0;
    std::uint32_t codeTotal_ = 0;
    std::uint32_t currentSection_ = 0;
    std::uint16_t imageStart_ = 0;
    std::int32_t imageEnd_ = 0;
    std::int32_t addressLimit_ = kNoAddressLimit;
    LinkTraceSink* trace_ = nullptr;
};

}  // namespace quorvel
