/*
 * Checks the programmer's version query and its G1 commands byte by byte against a scripted HID
 * backend. A test queues the reports the device will hand back, calls an operation, then compares
 * the returned code, the decoded outputs and the frames that were written. Reply type 'B' carries
 * the version, 'A' a bare status and 'a' the answer to a G1 frame, whose last byte is the XOR of
 * the bytes before it. Replies have to be queued before the call that consumes them, because a
 * call that finds none ends as unanswered.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/text_table.h"
#include "core/utf.h"
#include "programmer/programmer_errors.h"
#include "programmer/tests/programmer_fixture.h"
#include "programmer/version_line.h"

namespace quorvel::testing {
namespace {

using G1Test = ProgrammerTest;

// The request is report id, marker 0x01 and a zero length. The eight reply bytes are read
// big-endian: 01 02 gives 0x0102, 03 04 gives 0x0304 and 00 00 00 2A gives 42. Starting the
// outputs at 9 shows that the call wrote them.
TEST_F(G1Test, QueryVersionReadsTheVersionReplyAndFillsText112) {
    queue('B', {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x2A});
    std::uint16_t high = 9, low = 9;
    std::uint32_t serial = 9;
    ASSERT_EQ(device->queryVersion(high, low, serial), 0u);
    EXPECT_EQ(frames(), (std::vector<Bytes>{{0x00, 0x01, 0x00}}));
    EXPECT_EQ(high, 0x0102);
    EXPECT_EQ(low, 0x0304);
    EXPECT_EQ(serial, 42u);
    TextTable texts;
    EXPECT_EQ(toUtf8(versionLine(texts, high, low, serial)), "Programmer v. 1.2.3.4 sn. 0.42");
}

TEST_F(G1Test, QueryVersionRejectsOtherReplies) {
    struct Case {
        std::uint8_t type;
        Bytes bytes;
        ErrorCode expected;
    };
    const Case cases[] = {
        {'A', {0}, kIrUnexpectedReply},  // a status is not a version
        {'A', {7}, kIrStatusBase + 7},
        {'B', {1, 2, 3, 4, 5, 6, 7}, kIrUnexpectedReply},
        {'a', withChecksum({0x2B, 0x00}), kIrUnexpectedReply},
        {'a', {}, kIrNoRemoteAnswer},
    };
    for (const Case& c : cases) {
        queue(c.type, c.bytes);
        // Non-zero start values make a missing clear visible: untouched outputs would add up to 27
        // instead of 0.
        std::uint16_t high = 9, low = 9;
        std::uint32_t serial = 9;
        EXPECT_EQ(device->queryVersion(high, low, serial), c.expected) << c.type;
        EXPECT_EQ(high + low + serial, 0u);  // outputs cleared on every path
    }
}

TEST_F(G1Test, RepliesAreClassifiedByTypeLengthChecksumAndTag) {
    struct Case {
        std::uint8_t type;
        Bytes bytes;
        ErrorCode expected;
    };
    // The 'a' rows pass through length, checksum and tag in turn. 0x2B ^ 0x15 is 0x3E, so that
    // checksum holds and the non-zero byte after tag 0x2B means a differing block, while after tag
    // 0x82 the same position is added to the remote status base.
    const Case cases[] = {
        {'A', {0x00}, 0},
        {'A', {0x05, 0xFF}, kIrStatusBase + 5},  // nothing but the status is examined
        {'a', {0x2B, 0x00, 0x2B}, 0},
        {'a', {0x2B, 0x15, 0x3E}, kIrBlockDiffers},
        {'a', {0x82, 0x07, 0x85}, kIrRemoteStatusBase + 7},
        {'a', {0x82, 0x00, 0x82}, 0},
        {'a', {0x2B, 0x00, 0x00}, kIrChecksum},
        {'a', {}, kIrNoRemoteAnswer},
        {'a', {0x11, 0x22, 0x33}, kIrUnexpectedReply},             // checksum holds, unknown tag
        {'a', withChecksum({0x2B}), kIrUnexpectedReply},           // data reply for the operation to examine
        {'a', withChecksum(Bytes(16, 0x5C)), kIrUnexpectedReply},  // fills the report exactly
        {'B', {0x2B, 0x00, 0x2B}, kIrUnexpectedReply},
        {0x00, {}, kIrUnexpectedReply},
    };
    for (const Case& c : cases) {
        queue(c.type, c.bytes);
        EXPECT_EQ(device->g1End(), c.expected)
            << "type " << int{c.type} << ", " << c.bytes.size() << " bytes";
        // No further reply is queued here, so the second verdict has to come from the reply g1End
        // left in the buffer.
        EXPECT_EQ(device->classifyG1Reply(), c.expected);
    }
}

TEST_F(G1Test, ALengthBeyondTheReportIsBrokenNotReadOn) {
    // Five-byte input reports carry two reply bytes; the third byte of a claimed R = 3 does not exist.
    reopen({5, 35});
    // 0x2B ^ 0x2B is 0, so reading a zero from beyond the report would make the checksum appear to
    // hold. The claimed length must therefore be rejected before the checksum is computed.
    script->queueReply({0, 'a', 3, 0x2B, 0x2B, 0x00});
    EXPECT_EQ(device->g1End(), kIrUnexpectedReply);
    reopen({20, 35});
    // A 20-byte report has room for 20 - 3 = 17 reply bytes, so 18 is the first length that does
    // not fit.
    script->queueReply({0, 'a', 18, 0x2B, 0x00, 0x2B});
    EXPECT_EQ(device->g1End(), kIrUnexpectedReply);
}

TEST_F(G1Test, FramesCarryOpcodeLengthDataAndChecksum) {
    std::array<std::uint8_t, 16> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(0xF0 + i);
    }
    const auto& guard = build::kG1WriteGuard;
    struct Case {
        const char* name;
        std::function<ErrorCode()> operation;
        Bytes frame;
    };
    // Report id, marker, L, then opcode, n, data and the XOR of them all.
    auto frame = [](Bytes body) {
        // L counts the body plus its checksum. The n inside the body counts what follows it,
        // checksum included: g1Write16 has two address bytes, 16 data bytes and the checksum, 19
        // or 0x13.
        Bytes report{0, 0x21, static_cast<std::uint8_t>(body.size() + 1)};
        const Bytes checked = withChecksum(std::move(body));
        report.insert(report.end(), checked.begin(), checked.end());
        return report;
    };
    Bytes write16{0x88, 0x13, 0x12, 0x34};
    write16.insert(write16.end(), data.begin(), data.end());
    // Addresses and the other 16-bit arguments go out high byte first, so 0x1234 is sent as 12 34.
    // The frame for g1End is written out in full, which also checks the frame helper's layout
    // independently.
    const Case cases[] = {
        {"g1End", [&] { return device->g1End(); }, {0, 0x21, 0x03, 0xE4, 0x01, 0xE5}},
        {"g1Prepare", [&] { return device->g1Prepare(); },
         frame({0x32, 0x05, guard[0], guard[1], guard[2], guard[3]})},
        {"g1Write16", [&] { return device->g1Write16(0x1234, data); }, frame(write16)},
        {"g1VerifyBlock", [&] { return device->g1VerifyBlock(0x0100, 0x0020, 0x2925); },
         frame({0x4E, 0x07, 0x01, 0x00, 0x00, 0x20, 0x29, 0x25})},
    };
    for (const Case& c : cases) {
        script->clearWritten();
        queueG1({0x2B, 0x00, 0x2B});
        EXPECT_EQ(c.operation(), 0u) << c.name;
        EXPECT_EQ(frames(), std::vector<Bytes>{c.frame}) << c.name;
    }
}

TEST_F(G1Test, ReadInfoSendsItsRequestAndDecodesTheIdentity) {
    // The byte order changes within this reply: the two 16-bit values after tag 0x57 are
    // big-endian, the two 32-bit values little-endian, so 78 56 34 12 becomes 0x12345678.
    queue('a', withChecksum({0x57, 0x12, 0x34, 0xAB, 0xCD, 0x78, 0x56, 0x34, 0x12, 0x04, 0x03, 0x02, 0x01}));
    std::uint16_t id0 = 0, id1 = 0;
    std::uint32_t id2 = 0, id3 = 0;
    ASSERT_EQ(device->g1ReadInfo(id0, id1, id2, id3), 0u);
    EXPECT_EQ(frames(), (std::vector<Bytes>{{0x00, 0x21, 0x03, 0x51, 0x01, 0x50}}));
    EXPECT_EQ(id0, 0x1234);
    EXPECT_EQ(id1, 0xABCD);
    EXPECT_EQ(id2, 0x12345678u);
    EXPECT_EQ(id3, 0x01020304u);
}

TEST_F(G1Test, DataRepliesMustHaveTheirLengthTagAndChecksum) {
    const Bytes good = withChecksum({0x57, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Bytes badChecksum = good;
    badChecksum[13] ^= 1;
    Bytes wrongTag = good;
    wrongTag[0] = 0x58;
    // Changing the tag also changes the XOR, so the checksum is corrected by the same difference.
    // Without this the case would fail as kIrChecksum and the tag would go untested.
    wrongTag[13] ^= 0x57 ^ 0x58;
    struct Case {
        std::uint8_t type;
        Bytes bytes;
        ErrorCode expected;
    };
    const Case cases[] = {
        {'a', good, 0},
        {'a', badChecksum, kIrChecksum},
        {'a', wrongTag, kIrUnexpectedReply},
        {'a', withChecksum({0x57, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), kIrUnexpectedReply},
        {'A', {0}, kIrUnexpectedReply},  // status 0 is not data
        {'A', {3}, kIrStatusBase + 3},
        {'a', {0x82, 0x01, 0x83}, kIrRemoteStatusBase + 1},
    };
    for (const Case& c : cases) {
        queue(c.type, c.bytes);
        std::uint16_t id0 = 0, id1 = 0;
        std::uint32_t id2 = 0, id3 = 0;
        EXPECT_EQ(device->g1ReadInfo(id0, id1, id2, id3), c.expected);
    }
}

TEST_F(G1Test, ReadCodesReturnsTheEightCodeBytes) {
    // Tag 0x78 is followed by eight code bytes, which are copied in the order received.
    queue('a', withChecksum({0x78, 0x34, 0x12, 0x78, 0x56, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::array<std::uint8_t, 8> codes{};
    ASSERT_EQ(device->g1ReadCodes(2, codes), 0u);
    EXPECT_EQ(frames(), (std::vector<Bytes>{{0x00, 0x21, 0x04, 0xAF, 0x02, 0x02, 0xAF}}));
    EXPECT_EQ(codes, (std::array<std::uint8_t, 8>{0x34, 0x12, 0x78, 0x56, 0xFF, 0xFF, 0xFF, 0xFF}));

    // The length and checksum are right here, so the tag of the identity reply is the sole reason
    // for refusal.
    queue('a', withChecksum({0x57, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(device->g1ReadCodes(0, codes), kIrUnexpectedReply);
}

// A missing reply is judged as the cleared buffer it leaves; why it is missing stays available.
TEST_F(G1Test, UnansweredFrameIsRetriedAndJudgedByTheEmptyReply) {
    struct Case {
        const char* what;
        HidTransfer write;
        ErrorCode transfer;
    };
    const Case cases[] = {
        {"not answered", HidTransfer::completed, kIrReadFailed},
        {"not taken", HidTransfer::timedOut, kIrWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script->clearWritten();
        // Three write outcomes match the three attempts of one operation, so the scripted result
        // covers every retry.
        for (int i = 0; i < 3; ++i) {
            script->queueWrite(c.write);
        }
        std::uint16_t id0 = 0, id1 = 0;
        std::uint32_t id2 = 0, id3 = 0;
        // The cleared buffer has reply type 0, which is no known type, hence kIrUnexpectedReply
        // for both causes. Code that must tell a lost write from a lost read has to ask
        // lastTransfer().
        EXPECT_EQ(device->g1ReadInfo(id0, id1, id2, id3), kIrUnexpectedReply);
        EXPECT_EQ(device->lastTransfer(), c.transfer);
        EXPECT_EQ(script->written().size(), 3u);
        std::uint16_t high = 0, low = 0;
        std::uint32_t serial = 0;
        for (int i = 0; i < 3; ++i) {
            script->queueWrite(c.write);
        }
        EXPECT_EQ(device->queryVersion(high, low, serial), kIrUnexpectedReply);
        EXPECT_EQ(device->lastTransfer(), c.transfer);
    }
    // A successful exchange must also reset lastTransfer(), or the old failure would still be
    // reported.
    queueG1({0x2B, 0x00, 0x2B});
    EXPECT_EQ(device->g1End(), 0u);
    EXPECT_EQ(device->lastTransfer(), 0u);
}

TEST_F(G1Test, ProbeSendsTheRunningPatternAcrossProbes) {
    queueG1({0x2B, 0x00, 0x2B});
    queueG1({0x2B, 0x00, 0x2B});
    EXPECT_EQ(device->g1Probe(), 0u);
    EXPECT_EQ(device->g1Probe(), 0u);
    const auto sent = frames();
    ASSERT_EQ(sent.size(), 2u);
    // Twelve pattern bytes follow n, each 0xA9 more than the one before, modulo 256: 00, A9, 52,
    // FB and so on up to 43. With the checksum they make n = 0x0D.
    EXPECT_EQ(sent[0], (Bytes{0x00, 0x21, 0x0F, 0x05, 0x0D, 0x00, 0xA9, 0x52, 0xFB, 0xA4, 0x4D, 0xF6, 0x9F,
                              0x48, 0xF1, 0x9A, 0x43, 0xE8}));
    ASSERT_EQ(sent[1].size(), 18u);
    // The pattern continues where the first probe stopped: 0x43 + 0xA9 = 0xEC, then 0xEC + 0xA9
    // wraps to 0x95. Restarting it for each probe would fail here.
    EXPECT_EQ(sent[1][5], 0xEC);
    EXPECT_EQ(sent[1][6], 0x95);
    // The checksum covers the bytes from the opcode on, so the three leading report bytes and the
    // old checksum are cut off before it is recomputed.
    EXPECT_EQ(withChecksum(Bytes(sent[1].begin() + 3, sent[1].end() - 1)).back(), sent[1].back());
}

TEST_F(G1Test, ProbeRecognisesAG2AnswerOnlyOutsideTheG1ReplyType) {
    struct Case {
        std::uint8_t type;
        Bytes bytes;
        ErrorCode expected;
    };
    // A G2 answer is exactly one byte 0xAA in a type 'b' reply. In a type 'a' reply the same byte
    // is taken as a checksum over nothing, which would have to be 0.
    const Case cases[] = {
        {'b', {0xAA}, kIrG2Answered},      {'a', {0xAA}, kIrChecksum},
        {'b', {0xAB}, kIrUnexpectedReply}, {'b', {0xAA, 0x00}, kIrUnexpectedReply},
        {'a', {}, kIrNoRemoteAnswer},
    };
    for (const Case& c : cases) {
        queue(c.type, c.bytes);
        EXPECT_EQ(device->g1Probe(), c.expected);
    }
}

TEST_F(G1Test, ProbeUsesThreeAttempts) {
    // The probe sets its own attempt count and leaves it at 3, so a caller's earlier setting does
    // not survive it.
    device->port().setAttempts(1);
    EXPECT_EQ(device->g1Probe(), kIrUnexpectedReply);
    EXPECT_EQ(device->port().attempts(), 3);
    EXPECT_EQ(script->sentReports().size(), 3u);
}

}  // namespace
}  // namespace quorvel::testing
