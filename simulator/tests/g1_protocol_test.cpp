/*
 * Drives a simulated programmer holding a G1 remote, first with hand-built frames and then through
 * the client. In the frame tests a payload is wrapped by remoteFrame, handled by the programmer
 * and cut out of the answer by replyPart, so replies are compared byte by byte. The client tests
 * judge the same commands by return codes, decoded values and the simulator's state. Steps within
 * a test share one remote, so their order matters: a block write is accepted after a prepare and
 * refused again after the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "linker/image_sums.h"
#include "programmer/programmer_errors.h"
#include "simulator/tests/simulator_fixture.h"

namespace quorvel::testing {
namespace {

// The sum starts at 0 and takes in the reply's contents without the leading 'a' and length: 0x82
// and 0x02 give 0x80.
std::uint8_t xorOf(const Bytes& bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), std::uint8_t{0},
                           [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a ^ b); });
}

Bytes guard() {
    return Bytes(std::begin(build::kG1WriteGuard), std::end(build::kG1WriteGuard));
}

// Raw frames, written byte for byte as the protocol lays them out, so that the replies are checked
// without the client's help.
class G1FrameTest : public ::testing::Test {
  protected:
    Bytes send(const Bytes& payload) { return replyPart(programmer.handle(remoteFrame(payload))); }
    // The address goes high byte first, and resizing to 18 keeps those 2 bytes and adds 16 copies
    // of fill: 0x0800 with 0x11 becomes 08 00 and sixteen 11s.
    Bytes write16(std::uint16_t address, std::uint8_t fill) {
        Bytes data{static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
        data.resize(18, fill);
        return send(g1Frame(0x88, data));
    }

    SimulatorProfile profile = profileNamed("g1");
    // Declared after profile because members are initialised in that order and this initialiser
    // reads it.
    SimulatedProgrammer programmer{profile.programmer, profile.faults, makeFactoryRemote(profile)};
};

TEST_F(G1FrameTest, ReadInfoReportsBlockVersionsRemoteIdAndId3) {
    // The report is padded to 35 bytes. Its 0x03 counts the frame that follows, and that frame
    // ends in its own check byte, 0x51 ^ 0x01 = 0x50.
    Bytes report{0x00, 0x21, 0x03, 0x51, 0x01, 0x50};
    report.resize(35, 0);
    const Bytes info{0x57, 0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x31, 0x47, 0x00, 0x00, 0xA1, 0x00};
    Bytes expected{'a', 14};
    expected.insert(expected.end(), info.begin(), info.end());
    expected.push_back(xorOf(info));
    EXPECT_EQ(replyPart(programmer.handle(report)), expected);
}

TEST_F(G1FrameTest, ProbeIsAnsweredWithStatusZero) {
    const Bytes probe{0x05, 0x0D, 0x00, 0xA9, 0x52, 0xFB, 0xA4, 0x4D,
                      0xF6, 0x9F, 0x48, 0xF1, 0x9A, 0x43, 0xE8};
    EXPECT_EQ(send(probe), (Bytes{'a', 3, 0x2B, 0x00, 0x2B}));
}

TEST_F(G1FrameTest, BlockWritesNeedThePrepareWithTheWriteGuardUntilTheEnd) {
    const Bytes done{'a', 3, 0x2B, 0x00, 0x2B};
    // A refusal carries 0x82 and a reason where success carries 0x2B and 0. In these tests reason
    // 1 is a wrong guard, 2 a missing prepare, 3 a value out of range and 4 an unknown opcode.
    const Bytes notPrepared{'a', 3, 0x82, 0x02, 0x80};
    EXPECT_EQ(write16(0x0800, 0x11), notPrepared) << "common block before a prepare";
    EXPECT_EQ(write16(0x7C00, 0x11), notPrepared) << "base block region 1 before a prepare";
    EXPECT_EQ(write16(0x1000, 0x22), done) << "the user image needs no prepare";
    EXPECT_EQ(send(g1Frame(0x32, {0x00, 0x00, 0x00, 0x00})), (Bytes{'a', 3, 0x82, 0x01, 0x83}))
        << "wrong guard";
    EXPECT_EQ(write16(0x0800, 0x11), notPrepared) << "a refused guard enables nothing";
    EXPECT_EQ(send(g1Frame(0x32, guard())), done);
    EXPECT_EQ(write16(0x0800, 0x11), done);
    // Sent while writes are enabled, so that the reply gives the range reason 3 and not 2: the 16
    // bytes would run to 0x8007.
    EXPECT_EQ(write16(0x7FF8, 0x11), (Bytes{'a', 3, 0x82, 0x03, 0x81})) << "write past the end of memory";
    EXPECT_EQ(send(g1Frame(0xE4, {})), done);
    EXPECT_EQ(write16(0x0810, 0x33), notPrepared) << "block write after the end";
    EXPECT_EQ(write16(0x1010, 0x44), done) << "user image after the end";

    const auto& memory = programmer.remote().memory();
    EXPECT_EQ(memory[0x0800], 0x11);
    EXPECT_EQ(memory[0x080F], 0x11);
    // Refused writes must leave memory alone: 0x0810 and 0x7C00 still read 0xFF, while 0x080F is
    // the last byte of the accepted block.
    EXPECT_EQ(memory[0x0810], 0xFF);
    EXPECT_EQ(memory[0x7C00], 0xFF);
    EXPECT_EQ(memory[0x1000], 0x22);
    EXPECT_EQ(memory[0x1010], 0x44);
}

TEST_F(G1FrameTest, VerifyComparesTheRotateAndAddSumOfTheBlock) {
    send(g1Frame(0x32, guard()));
    write16(0x2000, 0x61);  // sixteen 'a'
    const Bytes sixteen(16, 0x61);
    // The last two arguments are the first and last index, both included, so 16 bytes are 0 to 15.
    const std::uint16_t sum = g1BlockSum(sixteen, 0, 15);
    const auto verify = [&](std::uint16_t s) {
        return send(g1Frame(
            0x4E, {0x20, 0x00, 0x00, 0x10, static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)}));
    };
    EXPECT_EQ(verify(sum), (Bytes{'a', 3, 0x2B, 0x00, 0x2B}));
    // A mismatch is a completed command with status 0x15, not a 0x82 refusal. The cast keeps sum +
    // 1 within 16 bits if it wraps.
    EXPECT_EQ(verify(static_cast<std::uint16_t>(sum + 1)), (Bytes{'a', 3, 0x2B, 0x15, 0x3E}));
}

TEST_F(G1FrameTest, FramesThatDoNotParseAreNotAnswered) {
    // The second entry has a correct check byte, 0x51 ^ 0x02 = 0x53, so its length alone is what
    // rejects it.
    const std::vector<Bytes> garbled{
        {0x51, 0x01, 0x51},        // checksum wrong
        {0x51, 0x02, 0x53},        // n says more than was sent
        {0xC0},                    // a G2 ping
        {0x05, 0x0D, 0x00, 0x00},  // a probe cut short
    };
    for (const Bytes& frame : garbled)
        EXPECT_EQ(send(frame), (Bytes{'a', 0})) << int(frame[0]);
    EXPECT_EQ(send(g1Frame(0x99, {})), (Bytes{'a', 3, 0x82, 0x04, 0x86})) << "unknown opcode";
    EXPECT_EQ(send(g1Frame(0xAF, {5})), (Bytes{'a', 3, 0x82, 0x03, 0x81})) << "code index above 4";
}

TEST_F(G1FrameTest, VersionQueryNamesTheProgrammer) {
    Bytes report{0x00, 0x01, 0x00};
    report.resize(35, 0);
    EXPECT_EQ(replyPart(programmer.handle(report)),
              (Bytes{'B', 8, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x00, 0x2A}));
}

// The same remote through the client, for the results the operations promise.
class G1ClientTest : public SimulatorTest {};

TEST_F(G1ClientTest, EveryOperationSucceedsAgainstAG1Remote) {
    start("g1");
    std::uint16_t high = 0, low = 0;
    std::uint32_t serial = 0;
    ASSERT_EQ(device->queryVersion(high, low, serial), 0u);
    EXPECT_EQ(high, 0x0102);
    EXPECT_EQ(low, 0x0304);
    EXPECT_EQ(serial, 0x0001002Au);

    EXPECT_EQ(device->g1Probe(), 0u);
    EXPECT_EQ(device->g1Probe(), 0u) << "the pattern goes on and is still a valid frame";
    std::uint16_t id0 = 0, id1 = 0;
    std::uint32_t id2 = 0, id3 = 0;
    ASSERT_EQ(device->g1ReadInfo(id0, id1, id2, id3), 0u);
    EXPECT_EQ(id0, 1);
    EXPECT_EQ(id1, 1);
    EXPECT_EQ(id2, 0x47310104u);
    EXPECT_EQ(id3, 0x00A10000u);

    std::array<std::uint8_t, 16> data{};
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    EXPECT_EQ(device->g1Write16(0x0800, data), kIrRemoteStatusBase + G1Remote::kRefusedNotPrepared);
    ASSERT_EQ(device->g1Prepare(), 0u);
    for (std::uint16_t a = 0x0800; a < 0x0820; a += 16)
        ASSERT_EQ(device->g1Write16(a, data), 0u);
    Bytes written(data.begin(), data.end());
    written.insert(written.end(), data.begin(), data.end());
    const std::uint16_t sum = g1BlockSum(written, 0, 31);
    EXPECT_EQ(device->g1VerifyBlock(0x0800, 32, sum), 0u);
    EXPECT_EQ(device->g1VerifyBlock(0x0800, 32, static_cast<std::uint16_t>(sum ^ 1)), kIrBlockDiffers);
    EXPECT_EQ(device->g1End(), 0u);
    EXPECT_FALSE(simulator->g1()->writesEnabled());
}

TEST_F(G1ClientTest, CodeReadsReturnTheFieldsAroundEachDeviceCode) {
    SimulatorProfile profile = profileNamed("g1");
    profile.factoryCodes = {0x12345678, 0x00000007, kNoCode, 0x0000ABCD,
                            kNoCode,    kNoCode,    kNoCode, 0x01020304};
    start(profile);
    // Read 0 carries code 1 in its second field, reads 1 to 3 two codes each, read 4 code 8 first.
    std::vector<Bytes> reads;
    // Five reads of two 4-byte fields give ten fields for eight codes, so the first field of read
    // 0 and the last of read 4 hold no device code and are not compared.
    for (std::uint8_t index = 0; index <= 4; ++index) {
        std::array<std::uint8_t, 8> codes{};
        ASSERT_EQ(device->g1ReadCodes(index, codes), 0u);
        reads.emplace_back(codes.begin(), codes.end());
    }
    // A code is sent high word first, with each word low byte first: 0x12345678 arrives as 34 12
    // 78 56.
    EXPECT_EQ(Bytes(reads[0].begin() + 4, reads[0].end()), (Bytes{0x34, 0x12, 0x78, 0x56}));
    EXPECT_EQ(reads[1], (Bytes{0x00, 0x00, 0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(reads[2].begin(), reads[2].begin() + 4), (Bytes{0x00, 0x00, 0xCD, 0xAB}));
    EXPECT_EQ(Bytes(reads[4].begin(), reads[4].begin() + 4), (Bytes{0x02, 0x01, 0x04, 0x03}));
    EXPECT_EQ(simulator->remote().codes(), profile.factoryCodes);
}

TEST_F(G1ClientTest, AG1RemoteDoesNotAnswerG2Commands) {
    start("g1");
    EXPECT_EQ(device->g2Ping(), kIrUnexpectedReply);
    std::uint16_t word = 0;
    EXPECT_EQ(device->g2ReadStatus(word), kIrUnexpectedReply);
}

}  // namespace
}  // namespace quorvel::testing
