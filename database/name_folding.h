#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// How model names and typed model text are compared: every unit of the ignore set is dropped and the
// letters a to z become A to Z; every other unit stays as it is. A 0 unit is never dropped (it cannot be
// part of a stored name, so a text holding one matches no name).
class NameFolding {
  public:
    explicit NameFolding(std::u16string_view ignore);

    void setIgnoreCharacters(std::u16string_view ignore);
    std::u16string_view ignoreCharacters() const { return ignore_; }
    // True when both fold every text alike (their ignore sets hold the same units).
    bool foldsLike(const NameFolding& other) const;

    // Writes the folded units of `text` from `out` on and returns the end; at most text.size() units. Units
    // are narrowed to `Out` as they are: only for texts whose units all fit.
    template <typename Out>
    Out* fold(std::u16string_view text, Out* out) const {
        for (const char16_t unit : text) {
            if (unit < kAsciiUnits) {
                const char16_t folded = ascii_[unit];
                if (folded != kDropped)
                    *out++ = static_cast<Out>(folded);
            } else if (wideIgnored_.empty() || !ignoresWide(unit)) {
                *out++ = static_cast<Out>(unit);
            }
        }
        return out;
    }
    std::u16string fold(std::u16string_view text) const;

  private:
    static constexpr std::size_t kAsciiUnits = 0x80;
    static constexpr char16_t kDropped = 0xFFFF;

    bool ignoresWide(char16_t unit) const;

    std::u16string ignore_;
    // Units below 0x80: the unit they become, or kDropped.
    std::array<char16_t, kAsciiUnits> ascii_{};
    // The ignored units from 0x80 on, sorted.
    std::vector<char16_t> wideIgnored_;
};

}  // namespace quorvel
