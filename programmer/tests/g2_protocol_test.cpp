/*
 * Checks the G2 commands: ping, identity, memory read, select, block write, verify, finish and
 * link end. Requests are short payloads without a checksum, and replies are mostly judged by
 * length and by an echo of the command byte. Some commands are sent behind a prefix byte 9, which
 * has to be echoed before the command follows. The tests script a chain of replies in request
 * order and compare the whole list of frames, so an extra, missing or repeated step shows up as
 * well as a wrong byte.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "programmer/programmer_errors.h"
#include "programmer/tests/programmer_fixture.h"

namespace quorvel::testing {
namespace {

using G2Test = ProgrammerTest;

// Builds the expected report: id 0 from the zero-initialised vector, marker 0x21, payload length,
// payload. g2Frame({9}) is 00 21 01 09.
Bytes g2Frame(const Bytes& payload) {
    Bytes report(3 + payload.size());
    report[1] = 0x21;
    report[2] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), report.begin() + 3);
    return report;
}

TEST(G2Encoding, ComplementSumAndWireAddress) {
    // The complements of 0x61, 0x62 and 0x63 are 0x9E, 0x9D and 0x9C; they add up to 0x1D7, of
    // which the low byte 0xD7 remains.
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(complementSum(abc), 0xD7);
    // The second argument is a running sum to continue from, so data summed in pieces must give
    // the same result as data summed at once.
    EXPECT_EQ(complementSum(std::span(abc).subspan(1), complementSum(std::span(abc).first(1))), 0xD7);
    EXPECT_EQ(complementSum({}), 0);
    // A wire address is the byte address halved, with the top bit set: 0x1001 / 2 is 0x0800, which
    // becomes 0x8800.
    EXPECT_EQ(g2WireAddress(0x0000), 0x8000);
    EXPECT_EQ(g2WireAddress(0x1001), 0x8800);  // integer halving
    EXPECT_EQ(g2WireAddress(0xFFFE), 0xFFFF);
}

TEST_F(G2Test, PingSendsTheRunningBytesWithOneAttemptEach) {
    // The low six bits advance by 0x23 modulo 64 while the top two stay set: 0xC0, 0xE3, then 0x23
    // + 0x23 = 0x46 leaves 0x06 and gives 0xC6.
    const Bytes expected{0xC0, 0xE3, 0xC6, 0xE9, 0xCC, 0xEF, 0xD2, 0xF5, 0xD8, 0xFB, 0xDE, 0xC1};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(device->g2Ping(), kIrReadFailed);  // unanswered, yet the byte moves on
    }
    std::vector<Bytes> pings;
    for (std::uint8_t byte : expected) {
        pings.push_back(g2Frame({byte}));
    }
    // Twelve calls give exactly twelve frames. A retry would repeat a byte in this list.
    EXPECT_EQ(frames(), pings);
    EXPECT_EQ(device->port().attempts(), 1);
}

TEST_F(G2Test, PingAcceptsTheEchoOrAA) {
    queueG2({0xC0});  // the echo of 0xC0
    EXPECT_EQ(device->g2Ping(), 0u);
    queueG2({0xAA});
    EXPECT_EQ(device->g2Ping(), 0u);
    queueG2({0xC0});  // an echo of an earlier byte
    EXPECT_EQ(device->g2Ping(), kIrUnexpectedReply);
    queueG2({0xE9, 0x00});
    EXPECT_EQ(device->g2Ping(), kIrUnexpectedReply);
    // The four pings sent 0xC0, 0xE3, 0xC6 and 0xE9, so pingByte() is the byte the next ping will
    // send, and refused replies advance it too.
    EXPECT_EQ(device->pingByte(), 0xCC);
}

TEST_F(G2Test, ExtendedCommandGoesBehindThePrefixNine) {
    queueG2({9});
    // The status word follows one leading byte, low byte first: 34 12 is 0x1234.
    queueG2({0x00, 0x34, 0x12});
    std::uint16_t word = 0;
    ASSERT_EQ(device->g2ReadStatus(word), 0u);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(frames(), (std::vector<Bytes>{g2Frame({9}), g2Frame({5})}));
}

TEST_F(G2Test, AFailedPrefixSendsNothingMore) {
    // No reply, a wrong echo and an echo of the wrong length all give the same code, even though
    // the first is a failed transfer.
    for (const Bytes& prefixReply : {Bytes{}, Bytes{8}, Bytes{9, 9}}) {
        script->clearWritten();
        if (!prefixReply.empty()) {
            queue('b', prefixReply);
        }
        std::uint16_t word = 0;
        EXPECT_EQ(device->g2ReadStatus(word), kIrUnexpectedReply);
        // The prefix may be retried, so the number of frames is left open. What matters is that
        // command 5 is not among them.
        for (const Bytes& frame : frames()) {
            EXPECT_EQ(frame, g2Frame({9}));
        }
    }
}

TEST_F(G2Test, ReadIdentityCombinesIdentityCountAndStatus) {
    struct Case {
        std::uint8_t statusHigh;
        std::uint32_t remoteId;
    };
    // The low byte of the id is the region count ORed with the masked high status byte. For 0xF3
    // the mask leaves 0x30, and with count 4 that gives 0x34; for 0x4F it leaves 0x0F, which
    // already contains the 4.
    const Case cases[] = {
        {0x20, 0x33440124},  // high byte 0x20 keeps its bits 2..5
        {0x34, 0x33440134},
        {0xF3, 0x33440134},  // bits 4..5 set: bits 0..1 dropped, bits 6..7 never count
        {0x4F, 0x3344010F},  // bits 4..5 clear: bits 0..5 taken as they are
    };
    for (const Case& c : cases) {
        script->clearWritten();
        queueG2({0x06, 0x01, 0x07, 0x05});
        queueG2({0x04, 0x04});
        queueG2({9});
        queueG2({0x00, 0x00, c.statusHigh});
        std::uint8_t id0 = 0, id1 = 0;
        std::uint32_t remoteId = 0;
        // Null pointers for the optional outputs leave out their requests, so the exchange ends
        // after the status word.
        ASSERT_EQ(device->g2ReadIdentity(id0, id1, remoteId, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(remoteId, c.remoteId) << std::hex << int{c.statusHigh};
        EXPECT_EQ(id0, 7);
        EXPECT_EQ(id1, 5);
        EXPECT_EQ(frames(), (std::vector<Bytes>{g2Frame({6}), g2Frame({4}), g2Frame({9}), g2Frame({5})}));
    }
}

TEST_F(G2Test, ReadIdentityReadsTheRegionStartsBlockSizeAndExtraStart) {
    queueG2({0x06, 0x01, 0x07, 0x05});
    queueG2({0x04, 0x03});
    queueG2({9});
    queueG2({0x00, 0x00, 0x00});
    // The words are little-endian; each loses its top bit and is doubled into a byte address.
    // 0x1000 and 0x9000 both become 0x2000, and 0xFFFF becomes 0xFFFE.
    queueG2({0x05, 0x00, 0x10, 0x00, 0x90, 0xFF, 0xFF});  // the top bit is a flag, not an address bit
    queueG2({0x08, 0x20});
    queueG2({0x03, 0x34, 0x92});
    std::uint8_t id0 = 0, id1 = 0;
    std::uint32_t remoteId = 0;
    std::array<std::uint32_t, 8> starts{};
    // The device reports three regions, so this fourth entry has to keep its value: entries beyond
    // the count are not cleared.
    starts[3] = 0x1111;
    std::uint32_t blockSize = 0, extraStart = 0;
    ASSERT_EQ(device->g2ReadIdentity(id0, id1, remoteId, &starts, &blockSize, &extraStart), 0u);
    EXPECT_EQ(remoteId, 0x33440103u);
    EXPECT_EQ(starts, (std::array<std::uint32_t, 8>{0x2000, 0x2000, 0xFFFE, 0x1111, 0, 0, 0, 0}));
    // The size is also reported in words, 0x20 * 2 = 64. The extra start 0x9234 is treated like
    // the region starts: 0x1234 * 2 = 0x2468.
    EXPECT_EQ(blockSize, 64u);
    EXPECT_EQ(extraStart, 0x2468u);
    EXPECT_EQ(frames().back(), g2Frame({3}));
}

TEST_F(G2Test, ReadIdentityStopsAtTheFirstFailingStep) {
    struct Case {
        std::vector<Bytes> replies;
        ErrorCode expected;
        std::size_t framesSent;
    };
    // With one attempt per exchange, the frame count tells which step failed: a step that gets a
    // bad reply has sent its frame, and the steps after it have sent nothing.
    const Case cases[] = {
        {{}, kIrReadFailed, 1},                               // no answer to [6]
        {{{0x07, 0x01, 0x07, 0x05}}, kIrUnexpectedReply, 1},  // wrong echo
        {{{0x06, 0x01, 0x07}}, kIrUnexpectedReply, 1},        // wrong length
        {{{0x06, 0x01, 0x07, 0x05}, {0x04}}, kIrUnexpectedReply, 2},
        {{{0x06, 0x01, 0x07, 0x05}, {0x04, 0x02}, {9}, {0x00, 0x00}}, kIrUnexpectedReply, 4},
        // Nine regions would need a 19-byte reply, more than the report holds.
        {{{0x06, 0x01, 0x07, 0x05}, {0x04, 0x09}, {9}, {0, 0, 0}, Bytes(17, 0x05)}, kIrUnexpectedReply, 5},
        {{{0x06, 0x01, 0x07, 0x05}, {0x04, 0x01}, {9}, {0, 0, 0}, {0x05, 0x00, 0x10}, {0x08}},
         kIrUnexpectedReply,
         6},
    };
    device->port().setAttempts(1);  // as every G2 exchange runs after a ping
    for (const Case& c : cases) {
        script->clearWritten();
        // A case that stops early may leave replies behind, and they would otherwise answer the
        // next case.
        script->clearReplies();
        for (const Bytes& reply : c.replies) {
            queue('b', reply);
        }
        std::uint8_t id0 = 0, id1 = 0;
        std::uint32_t remoteId = 0;
        std::array<std::uint32_t, 8> starts{};
        std::uint32_t blockSize = 0, extraStart = 0;
        EXPECT_EQ(device->g2ReadIdentity(id0, id1, remoteId, &starts, &blockSize, &extraStart), c.expected);
        EXPECT_EQ(frames().size(), c.framesSent);
    }
}

TEST_F(G2Test, ReadMemoryAsksForFourteenBytesAtTheWireAddress) {
    queueG2({9});
    queueG2({0x55});  // the reply to the command byte is not judged
    queueG2({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    std::array<std::uint8_t, 6> out{};
    out.fill(0xEE);
    ASSERT_EQ(device->g2ReadMemory(0x1000, 4, out), 0u);
    EXPECT_EQ(out, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 0xEE, 0xEE}));
    // The address goes out high byte first, followed by 0x0E for 14 bytes and a zero. The request
    // asks for 14 even though the caller wants 4, and the bytes of out beyond those 4 stay
    // untouched.
    EXPECT_EQ(frames(), (std::vector<Bytes>{g2Frame({9}), g2Frame({1}), g2Frame({0x88, 0x00, 0x0E, 0x00})}));

    script->clearReplies();
    queueG2({9});
    queueG2({0});
    queueG2({1, 2, 3});
    // A reply shorter than 14 bytes is refused.
    EXPECT_EQ(device->g2ReadMemory(0x1000, 4, out), kIrUnexpectedReply);
}

TEST_F(G2Test, SelectChecksBothRepliesAndTheMaskBits) {
    struct Case {
        Bytes selectReply;
        Bytes maskReply;  // empty: the mask byte goes unanswered
        bool noCheck;
        ErrorCode expected;
    };
    device->port().setAttempts(1);
    // The first mask reply byte must contain every bit of the mask, and further bits are allowed:
    // 0x4D & 0x45 is 0x45. noCheck drops this comparison, but the reply must still be two bytes
    // long.
    const Case cases[] = {
        {{7}, {0x4D, 0x00}, false, 0},
        {{7}, {0x49, 0x00}, false, kIrUnexpectedReply},  // bit 2 of 0x45 missing
        {{7}, {0x00, 0x00}, true, 0},
        {{7}, {0x4D}, true, kIrUnexpectedReply},
        {{7}, {}, true, kIrUnexpectedReply},  // a lost mask reply shows as a wrong reply
        {{6}, {0x4D, 0x00}, false, kIrUnexpectedReply},
    };
    for (const Case& c : cases) {
        script->clearWritten();
        script->clearReplies();
        queue('b', c.selectReply);
        if (!c.maskReply.empty()) {
            queue('b', c.maskReply);
        }
        EXPECT_EQ(device->g2Select(0x45, c.noCheck), c.expected);
        if (c.selectReply == Bytes{7}) {
            EXPECT_EQ(frames(), (std::vector<Bytes>{g2Frame({7}), g2Frame({0x45})}));
        }
    }
    script->clearReplies();
    EXPECT_EQ(device->g2Select(0x45, false), kIrReadFailed);  // no answer to [7]: the transfer's code
}

// A 70-byte block at 0x1000 in slot 2: its header, then 32, 32 and 6 data bytes, then the checksum reply.
class G2WriteBlockTest : public G2Test {
  protected:
    void SetUp() override {
        G2Test::SetUp();
        data.resize(70);
        std::iota(data.begin(), data.end(), std::uint8_t{0x10});
        // The device's sum covers the four header bytes as well as the data. 0xFF - b is the
        // complement of b, and the cast keeps the sum modulo 256.
        for (std::uint8_t b : Bytes{0x88, 0x00, 70, 0x04}) {
            expectedSum = static_cast<std::uint8_t>(expectedSum + 0xFF - b);
        }
        for (std::uint8_t b : data) {
            expectedSum = static_cast<std::uint8_t>(expectedSum + 0xFF - b);
        }
    }
    ErrorCode writeBlock() { return device->g2WriteBlock(2, 0x1000, 70, data); }

    Bytes data;
    std::uint8_t expectedSum = 0;
};

// After the echo of [1], header and chunks are written without reading in between. The reads then
// go on until a one-byte report equals the sum, passing over anything else.
TEST_F(G2WriteBlockTest, SendsHeaderAndChunksThenWaitsForTheSum) {
    queueG2({1});
    queueG2({0x42});               // skipped: not the sum
    queueG2({expectedSum, 0x00});  // skipped: wrong length
    queueG2({expectedSum});
    ASSERT_EQ(writeBlock(), 0u);
    const std::vector<Bytes> expected{
        g2Frame({1}),
        g2Frame({0x88, 0x00, 70, 0x04}),
        g2Frame(Bytes(data.begin(), data.begin() + 32)),
        g2Frame(Bytes(data.begin() + 32, data.begin() + 64)),
        g2Frame(Bytes(data.begin() + 64, data.end())),
    };
    EXPECT_EQ(frames(), expected);
    EXPECT_EQ(script->pendingReplies(), 0u);
    EXPECT_EQ(script->reads(), 4);  // one for [1], three while waiting for the sum
}

TEST_F(G2WriteBlockTest, FailuresEndTheBlock) {
    // No sum within the read time-out.
    queueG2({1});
    EXPECT_EQ(writeBlock(), kIrReadFailed);

    // A failed chunk write stops before the rest.
    script->clearWritten();
    queueG2({1});
    // The three outcomes belong to [1], the header and the first 32-byte chunk, so two chunks
    // remain unsent after the time-out.
    script->queueWrite(HidTransfer::completed);
    script->queueWrite(HidTransfer::completed);
    script->queueWrite(HidTransfer::timedOut);
    EXPECT_EQ(writeBlock(), kIrWriteFailed);
    EXPECT_EQ(script->written().size(), 3u);

    // [1] not echoed.
    script->clearWritten();
    // A wrong echo of [1] must end the call before the header goes out.
    queueG2({2});
    EXPECT_EQ(writeBlock(), kIrUnexpectedReply);
    EXPECT_EQ(script->written().size(), 1u);
}

TEST_F(G2WriteBlockTest, ADeviceThatNeverSendsTheSumIsGivenUpOn) {
    queueG2({1});
    // Queues two reports more than kG2MaxSkippedReports, so the wait ends by its limit. Had the
    // queue run dry first, the result would be kIrReadFailed.
    for (int i = 0; i <= ProgrammerDevice::kG2MaxSkippedReports + 1; ++i) {
        queueG2({static_cast<std::uint8_t>(expectedSum + 1)});
    }
    EXPECT_EQ(writeBlock(), kIrUnexpectedReply);
}

TEST_F(G2Test, VerifyRegionSendsStartAndWordCount) {
    queueG2({0x99, 0x99});  // the reply to [2] is not judged
    queueG2({0x5A});
    EXPECT_EQ(device->g2VerifyRegion(0x2000, 0x1FF, 0x5A), 0u);
    // 0x2000 becomes wire address 0x9000. The length 0x1FF halves to 0xFF words, and the field
    // holds one less, 0x00FE.
    EXPECT_EQ(frames(), (std::vector<Bytes>{g2Frame({2}), g2Frame({0x90, 0x00, 0x00, 0xFE})}));

    queueG2({2});
    queueG2({0x5B});
    EXPECT_EQ(device->g2VerifyRegion(0x2000, 0x1FF, 0x5A), kIrUnexpectedReply);
    script->clearReplies();
    // With no replies at all the code of the failed transfer is passed on, unlike a wrong sum,
    // which is an unexpected reply.
    EXPECT_EQ(device->g2VerifyRegion(0x2000, 0x1FF, 0x5A), kIrReadFailed);
}

TEST_F(G2Test, FinishOfAnOldRemoteSendsTheDerivedByte) {
    struct Case {
        Bytes statusReply;
        std::vector<Bytes> expectedFrames;
    };
    // The byte is derived from both status bytes: 0x07 has three ones, which with 0x10 gives 0x13.
    // In the third row 0x21 comes out as 0x20, so its lowest bit is not carried over.
    const Case cases[] = {
        {{0x00, 0x07, 0x10}, {g2Frame({9}), g2Frame({2}), g2Frame({0x13})}},
        {{0x00, 0x3F, 0x00}, {g2Frame({9}), g2Frame({2}), g2Frame({0x00})}},  // six ones count as none
        {{0x00, 0xFE, 0x21}, {g2Frame({9}), g2Frame({2}), g2Frame({0x20})}},
        {{0x00, 0x07}, {g2Frame({9}), g2Frame({2})}},  // not three bytes: done
    };
    for (const Case& c : cases) {
        script->clearWritten();
        script->clearReplies();
        queueG2({9});
        queue('b', c.statusReply);
        if (c.expectedFrames.size() == 3) {
            // Index 3 is the first payload byte behind id, marker and length; the remote has to
            // echo this derived byte.
            queue('b', {c.expectedFrames[2][3]});
        }
        EXPECT_EQ(device->g2Finish(3), 0u);
        EXPECT_EQ(frames(), c.expectedFrames);
    }

    queueG2({9});
    queueG2({0x00, 0x07, 0x10});
    queueG2({0x14});  // the remote took another byte
    EXPECT_EQ(device->g2Finish(3), kIrUnexpectedReply);
}

TEST_F(G2Test, FinishOfANewRemoteIsOneExtendedCommand) {
    queueG2({9});
    queueG2({0x07});
    EXPECT_EQ(device->g2Finish(6), 0u);
    EXPECT_EQ(frames(), (std::vector<Bytes>{g2Frame({9}), g2Frame({7})}));
    // The prefix is echoed but command 7 gets no answer, and that failure is reported, not taken
    // as finished.
    queueG2({9});
    EXPECT_EQ(device->g2Finish(7), kIrReadFailed);
}

// The content and length of the reply do not matter, but one must arrive: the second call finds
// none and fails.
TEST_F(G2Test, EndLinkOnlyNeedsTheTransfer) {
    queueG2({0x00, 0x01, 0x02});
    EXPECT_EQ(device->g2EndLink(), 0u);
    EXPECT_EQ(frames(), (std::vector<Bytes>{g2Frame({10})}));
    EXPECT_EQ(device->g2EndLink(), kIrReadFailed);
}

}  // namespace
}  // namespace quorvel::testing
