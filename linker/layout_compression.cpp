/*
 * Packs a key layout with a run-length code in a single pass. compressLayout follows the input
 * through three states and remembers where the bytes not yet written begin; Encoder turns finished
 * stretches into output. Repeat and increment runs count on from the byte written just before
 * them, so that byte must be out first, while a fill of 0xFF stands on its own. Plain bytes are
 * held back until a run begins or the input ends.
 */
#include "linker/layout_compression.h"

namespace quorvel {

namespace {

constexpr std::uint8_t kLiteralCode = 0xC0;
constexpr std::uint8_t kRepeatCode = 0xD0;
constexpr std::uint8_t kIncrementCode = 0xE0;
constexpr std::uint8_t kFillCode = 0xF0;

// Appends to the output without checking its size; compressLayout checks the capacity before
// creating one.
class Encoder {
  public:
    Encoder(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) : in_(input), out_(output) {}

    std::size_t written() const { return length_; }

    void run(std::uint8_t code, std::size_t n) {
        if (n > 255) {
            // Using n - 1 keeps the last piece between 1 and 255: 600 is written as 255, 255 and
            // 90, and 510 as 255 and 255 with no empty run after them.
            for (std::size_t k = (n - 1) / 255; k > 0; --k, n -= 255)
                emitCount(code, 255);
        }
        emitCount(code, n);
    }

    // Bytes below 0xC0 stand for themselves; a stretch reaching to the last byte of 0xC0 or more is escaped.
    void literals(std::size_t i, std::size_t end) {
        while (i < end) {
            if (in_[i] < kLiteralCode) {
                put(in_[i++]);
                continue;
            }
            std::size_t last = end - 1;
            // Cannot run below i, because in_[i] itself is 0xC0 or more.
            while (in_[last] < kLiteralCode)
                --last;
            // A lone 0xFF fits in the single byte F1, where an escape would take two.
            if (last == i && in_[i] == 0xFF) {
                run(kFillCode, 1);
                ++i;
                continue;
            }
            // The escape runs up to the last high byte, low bytes between included: 05 C1 02 D0 03
            // becomes 05 C3 C1 02 D0 03.
            while (i <= last) {
                const std::size_t k = last - i + 1 < 255 ? last - i + 1 : 255;
                emitCount(kLiteralCode, k);
                for (std::size_t j = 0; j < k; ++j)
                    put(in_[i++]);
            }
        }
    }

  private:
    void emitCount(std::uint8_t code, std::size_t n) {
        // Counts of 1 to 15 share the code's byte, so 5 repeats are D5. Larger ones follow a code
        // with zero low bits: 20 repeats are D0 14. A count of 0 would look like that longer form,
        // so callers must not pass it.
        if (n < 16) {
            put(static_cast<std::uint8_t>(code + n));
        } else {
            put(code);
            put(static_cast<std::uint8_t>(n));
        }
    }
    void put(std::uint8_t byte) { out_[length_++] = byte; }

    std::span<const std::uint8_t> in_;
    std::span<std::uint8_t> out_;
    std::size_t length_ = 0;
};

enum class State { plain, repeat, increment };

}  // namespace

std::size_t compressLayout(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    const std::size_t n = input.size();
    if (n == 0 || output.size() < compressedLayoutCapacity(n))
        return 0;
    // The byte after the input is the complement of the last, so it never continues a repeat.
    const auto at = [&](std::size_t p) {
        return p < n ? input[p] : static_cast<std::uint8_t>(~input[n - 1]);
    };

    Encoder encoder(input, output);
    std::uint8_t prev = input[0];
    std::size_t segment = 0;
    std::size_t count = 0;
    State state = State::plain;
    // Runs one step past the input, so that a repeat reaching the last byte is closed inside the
    // loop.
    for (std::size_t p = 1; p <= n; ++p) {
        const std::uint8_t b = at(p);
        switch (state) {
            case State::plain:
                if (b == prev) {
                    // A fill of 0xFF counts absolute bytes, so the previous 0xFF joins it.
                    if (b == 0xFF) {
                        // Leaves the previous 0xFF out of the plain bytes because the fill counts
                        // it: 10 FF FF FF 20 becomes 10 F3 20.
                        encoder.literals(segment, p - 1);
                        count = 2;
                    } else {
                        // Writes the first of the equal bytes plainly and counts only the later
                        // ones: 05 05 05 becomes 05 D2.
                        encoder.literals(segment, p);
                        count = 1;
                    }
                    segment = p;
                    state = State::repeat;
                } else if (prev < 0xFF && b == prev + 1) {
                    // Likewise the run's first byte is written plainly: 10 11 12 20 becomes 10 E2
                    // 20.
                    encoder.literals(segment, p);
                    segment = p;
                    count = 1;
                    state = State::increment;
                }
                break;
            case State::repeat:
                if (b == prev) {
                    ++count;
                } else {
                    encoder.run(prev == 0xFF ? kFillCode : kRepeatCode, count);
                    // The byte that breaks a run starts a new plain stretch and can begin a run
                    // only with the byte after it: 05 05 06 becomes 05 D1 06.
                    segment = p;
                    count = 1;
                    state = State::plain;
                }
                break;
            case State::increment:
                if (prev < 0xFF && b == prev + 1) {
                    ++count;
                } else {
                    encoder.run(kIncrementCode, count);
                    segment = p;
                    count = 1;
                    state = State::plain;
                }
                break;
        }
        prev = b;
    }
    // Also covers a rising run that ends in 0x7F, which stays open because the complement, 0x80,
    // continues it. segment still marks its start, so 7D 7E 7F is written out as it is.
    encoder.literals(segment, n);
    return encoder.written();
}

}  // namespace quorvel
