/*
 * Checks compressLayout against streams written out by hand and by decoding its output. compress()
 * gives it a buffer of compressedLayoutCapacity bytes and trims that to the length returned;
 * expand() is a separate decoder that must give back the input. The examples pin the exact bytes,
 * and the round trips show that nothing is lost.
 */
#include "linker/layout_compression.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quorvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes compress(const Bytes& input) {
    Bytes output(compressedLayoutCapacity(input.size()));
    output.resize(compressLayout(input, output));
    return output;
}

// What the remote's program does with the stream.
Bytes expand(const Bytes& code) {
    Bytes out;
    for (std::size_t i = 0; i < code.size();) {
        const std::uint8_t x = code[i++];
        if (x < 0xC0) {
            out.push_back(x);
            continue;
        }
        // The low nibble is the count, and 0 means that the next byte holds it: 0xD2 repeats
        // twice, 0xD0 0xFF repeats 255 times.
        std::size_t n = x & 0x0F;
        if (n == 0)
            n = code.at(i++);
        switch (x & 0xF0) {
            case 0xC0:
                for (std::size_t k = 0; k < n; ++k)
                    out.push_back(code.at(i++));
                break;
            // Repeats and increments read the last byte written, so a stream must write some byte
            // before its first 0xD or 0xE code.
            case 0xD0:
                for (std::size_t k = 0; k < n; ++k)
                    out.push_back(out.back());
                break;
            case 0xE0:
                for (std::size_t k = 0; k < n; ++k)
                    out.push_back(static_cast<std::uint8_t>(out.back() + 1));
                break;
            default:
                for (std::size_t k = 0; k < n; ++k)
                    out.push_back(0xFF);
                break;
        }
    }
    return out;
}

TEST(CompressLayout, Examples) {
    struct Case {
        Bytes input;
        Bytes expected;
    };
    // 300 zeros become one literal, 255 repeats and 0x2C = 44 repeats. {0x7E, 0x7F} stays literal,
    // since 0xE1 would be just as long.
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF}, {0xF3}},
        {{0x05, 0x05, 0x05}, {0x05, 0xD2}},
        {{0x01, 0x02, 0x03, 0x04}, {0x01, 0xE3}},
        {{0x10, 0x20, 0x20, 0x20, 0x20, 0xC5, 0x30, 0xFF, 0x31},
         {0x10, 0x20, 0xD3, 0xC3, 0xC5, 0x30, 0xFF, 0x31}},
        {{0x42}, {0x42}},
        {{0xFF}, {0xF1}},
        {Bytes(300, 0x00), {0x00, 0xD0, 0xFF, 0xD0, 0x2C}},
        {Bytes(17, 0xFF), {0xF0, 0x11}},
        {{0x7E, 0x7F}, {0x7E, 0x7F}},
        {{0xC8}, {0xC1, 0xC8}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compress(c.input), c.expected) << ::testing::PrintToString(c.input);
    }
}

TEST(CompressLayout, LongEscapedStretchIsSplitIntoPiecesOf255) {
    Bytes input;
    for (int i = 0; i < 300; ++i)
        input.push_back(static_cast<std::uint8_t>(i % 2 ? 0xC0 : 0xE5));
    // No byte here equals the one before it or is 1 more, so all 300 go out escaped: 255 + 45,
    // each piece behind a two-byte header.
    const Bytes code = compress(input);
    ASSERT_EQ(code.size(), 300u + 4u);
    EXPECT_EQ(code[0], 0xC0);
    EXPECT_EQ(code[1], 255);
    EXPECT_EQ(code[2 + 255], 0xC0);
    EXPECT_EQ(code[3 + 255], 45);
    EXPECT_EQ(expand(code), input);
}

TEST(CompressLayout, RoundTripsRandomLayouts) {
    std::mt19937 random(20261218);
    // Small alphabets make runs and increments likely; 0xFF and bytes of 0xC0 and more are the escapes.
    const Bytes alphabet{0x00, 0x01, 0x02, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xFE, 0xFF};
    for (int round = 0; round < 2000; ++round) {
        const std::size_t length = 1 + random() % 1020;
        Bytes input(length);
        std::uint8_t last = 0;
        for (auto& byte : input) {
            // About a quarter of the picks repeat the last byte and a quarter add 1 to it,
            // wrapping from 0xFF to 0x00 as expand() does.
            const unsigned pick = random() % 4;
            byte = pick == 0   ? last
                   : pick == 1 ? static_cast<std::uint8_t>(last + 1)
                               : alphabet[random() % alphabet.size()];
            last = byte;
        }
        const Bytes code = compress(input);
        ASSERT_LE(code.size(), compressedLayoutCapacity(length));
        ASSERT_EQ(expand(code), input) << "round " << round;
    }
}

TEST(CompressLayout, RefusesAnOutputThatMayBeTooSmall) {
    const Bytes input{1, 2, 3};
    // {1, 2, 3} would fit in two bytes, 0x01 0xE2, yet a buffer one byte below the capacity is
    // refused: the capacity decides, not the real length. Empty input also returns 0.
    Bytes output(compressedLayoutCapacity(3) - 1);
    EXPECT_EQ(compressLayout(input, output), 0u);
    EXPECT_EQ(compressLayout({}, output), 0u);
}

}  // namespace
}  // namespace quorvel
