/*
 * Talks to simulated G2 remotes, first in raw frames and then through the client. The remote keeps
 * state between frames: one byte chooses a command, the next frame may be its parameter or data,
 * and a frame of another shape drops what was pending. The sends in a test therefore form one
 * conversation and cannot be reordered freely. The client tests identify the remote, and the
 * longer one also selects, writes, verifies and closes regions before finishing, then checks the
 * finish count and the stored codes.
 */
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "programmer/programmer_errors.h"
#include "simulator/tests/simulator_fixture.h"

namespace quorvel::testing {
namespace {

// Adds 0xFF - b for each byte and keeps the low 8 bits: {0x01, 0x02} gives 0xFE + 0xFD = 0x1FB, so
// 0xFB.
std::uint8_t complementOf(const Bytes& bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + (0xFF - b));
    return sum;
}

Bytes pattern(std::size_t n, std::uint8_t first) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Raw frames to the split remote, each reply checked byte for byte.
class G2FrameTest : public ::testing::Test {
  protected:
    Bytes send(const Bytes& payload) { return replyPart(programmer.handle(remoteFrame(payload))); }
    Bytes reply(std::initializer_list<std::uint8_t> bytes) {
        Bytes r{'b', static_cast<std::uint8_t>(bytes.size())};
        r.insert(r.end(), bytes);
        return r;
    }

    SimulatorProfile profile = profileNamed("g2-special");
    SimulatedProgrammer programmer{profile.programmer, profile.faults, makeFactoryRemote(profile)};
};

TEST_F(G2FrameTest, IdentityRepliesComposeTheSplitRemotesId) {
    EXPECT_EQ(send({0x06}), reply({0x06, 0x01, 0x07, 0x05}));
    EXPECT_EQ(send({0x04}), reply({0x04, 0x04}));
    // 0x09 changes the meaning of the byte after it: the next 0x05 reads the status word, while
    // the second 0x05, with no 0x09 right before it, reads the region starts.
    EXPECT_EQ(send({0x09}), reply({0x09}));
    EXPECT_EQ(send({0x05}), reply({0x05, 0x3F, 0x20})) << "status word: all regions empty, high byte 0x20";
    // Starts are word addresses with 0x8000 added, low byte first: 00 90 is 0x9000, word 0x1000,
    // byte address 0x2000.
    EXPECT_EQ(send({0x05}), reply({0x05, 0x00, 0x90, 0x00, 0x91, 0x00, 0x92, 0x00, 0x93})) << "region starts";
    EXPECT_EQ(send({0x08}), reply({0x08, 32})) << "block size in words";
    EXPECT_EQ(send({0x03}), reply({0x03, 0x00, 0xB8})) << "extra start";
}

TEST_F(G2FrameTest, PingsAndG1FramesGetTheirReplies) {
    EXPECT_EQ(send({0xC0}), reply({0xC0})) << "this profile echoes the ping";
    EXPECT_EQ(send({0xE3}), reply({0xE3}));
    const Bytes probe{0x05, 0x0D, 0x00, 0xA9, 0x52, 0xFB, 0xA4, 0x4D,
                      0xF6, 0x9F, 0x48, 0xF1, 0x9A, 0x43, 0xE8};
    EXPECT_EQ(send(probe), reply({0xAA}));

    SimulatorProfile plain = profileNamed("g2");
    SimulatedProgrammer other{plain.programmer, plain.faults, makeFactoryRemote(plain)};
    EXPECT_EQ(replyPart(other.handle(remoteFrame({0xC0}))), reply({0xAA}));
}

TEST_F(G2FrameTest, BlockWriteIsAcknowledgedByTheComplementSumOfHeaderAndData) {
    EXPECT_EQ(send({0x01}), reply({0x15})) << "no region selected";
    EXPECT_EQ(send({0x07}), reply({0x07}));
    // 0x77 is 64 to open, bit 0 for the region and 0x36 for the regions left empty. In the answer
    // 0x37, bit 0 is still set because region 0 is not closed yet.
    EXPECT_EQ(send({0x77}), reply({0x77, 0x37})) << "open region 0; regions 1, 2, 4, 5 stay empty";
    EXPECT_EQ(send({0x01}), reply({0x01}));
    const Bytes header{0x90, 0x00, 70, 0x01};
    const Bytes data = pattern(70, 0x10);
    EXPECT_EQ(send(header), (Bytes{'a', 0}));
    EXPECT_EQ(send(Bytes(data.begin(), data.begin() + 32)), (Bytes{'a', 0}));
    EXPECT_EQ(send(Bytes(data.begin() + 32, data.begin() + 64)), (Bytes{'a', 0}));
    // The acknowledgement covers the header and the 70 data bytes, sent as 32 + 32 + 6, and comes
    // after the last part. The verify below sums the data alone.
    Bytes summed = header;
    summed.insert(summed.end(), data.begin(), data.end());
    EXPECT_EQ(send(Bytes(data.begin() + 64, data.end())), reply({complementOf(summed)}));

    EXPECT_EQ(send({0x02}), reply({0x02}));
    // The count is sent as words less one: 0x22 is 34 for 35 words.
    EXPECT_EQ(send({0x90, 0x00, 0x00, 0x22}), reply({complementOf(data)})) << "35 words = 70 bytes";
    EXPECT_EQ(send({0x07}), reply({0x07}));
    EXPECT_EQ(send({0x01}), reply({0x01, 0x36})) << "closing region 0 marks it used";

    EXPECT_EQ(send({0x09}), reply({0x09}));
    EXPECT_EQ(send({0x01}), reply({0x01}));
    EXPECT_EQ(send({0x90, 0x00, 0x0E, 0x00}),
              reply({0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C, 0x1E, 0x20, 0x22, 0x24, 0x26, 0x28, 0x2A}))
        << "reads return the low byte of each word";
}

TEST_F(G2FrameTest, FinishHandshakeExpectsTheUsedRegionsAndVariantBits) {
    const auto remote = dynamic_cast<G2Remote*>(&programmer.remote());
    // A set bit marks an empty region: 0x3F without bits 0 and 3 is 0x36.
    remote->restoreSavedWord(0x36);  // regions 0 and 3 hold codes
    EXPECT_EQ(send({0x09}), reply({0x09}));
    EXPECT_EQ(send({0x02}), reply({0x02, 0x03, 0x20}));
    // The refusal is the complement of the byte received, 0xFF - 0x12 = 0xED. The test then goes
    // through 0x09 and 0x02 again before the right byte.
    EXPECT_EQ(send({0x12}), reply({0xED})) << "wrong handshake byte";
    EXPECT_EQ(remote->finishes(), 0u);
    send({0x09});
    send({0x02});
    EXPECT_EQ(send({0x22}), reply({0x22})) << "two used regions OR the 0x20 variant bit";
    EXPECT_EQ(remote->finishes(), 1u);
}

TEST_F(G2FrameTest, AFrameOfTheWrongShapeAbandonsThePendingCommand) {
    send({0x09});
    EXPECT_EQ(send({0xC6}), reply({0xC6})) << "a ping is never a parameter";
    send({0x02});  // verify: a block is expected next
    EXPECT_EQ(send({0x04}), reply({0x04, 0x04})) << "a single byte instead is a new command";
    EXPECT_EQ(send({0x09}), reply({0x09}));
    EXPECT_EQ(send({0x01}), reply({0x01}));
    EXPECT_EQ(send({0x10, 0x00, 0x0E, 0x00}), (Bytes{'a', 0})) << "an address without the 0x8000 mark";

    // A block cut short by the end of a failed run: the G1 end frame that follows is not taken as data.
    send({0x07});
    send({0x7F});
    send({0x01});
    // 40 bytes are announced and 32 arrive, so 8 are still due when the three-byte end frame
    // comes. Its length does not fit, and the block is dropped.
    EXPECT_EQ(send({0x90, 0x00, 40, 0x01}), (Bytes{'a', 0}));
    EXPECT_EQ(send(pattern(32, 0x30)), (Bytes{'a', 0}));
    EXPECT_EQ(send({0xE4, 0x01, 0xE5}), reply({0xAA}));
    EXPECT_EQ(programmer.remote().memory()[0x2000], 0xFF) << "the unfinished block is not written";
}

// The whole programming sequence through the client, as a run sends it to the split remote.
class G2ClientTest : public SimulatorTest {
  protected:
    void programRegion(std::uint8_t slot, std::uint32_t start, const Bytes& block, std::uint8_t emptyMask,
                       std::uint32_t blockSize) {
        // The sum works as a bit mask only while emptyMask leaves out the slot's own bit: slot 3
        // with 0x36 gives 64 + 8 + 0x36 = 0x7E.
        ASSERT_EQ(device->g2Select(static_cast<std::uint8_t>(64 + (1u << slot) + emptyMask), false), 0u);
        for (std::uint32_t at = 0; at < block.size(); at += blockSize) {
            // 70 bytes in blocks of 64 go out as 64 and 6. The length travels in one byte, so a
            // block may not exceed 255.
            const auto n = static_cast<std::uint8_t>(std::min<std::size_t>(blockSize, block.size() - at));
            ASSERT_EQ(device->g2WriteBlock(slot, start + at, n, std::span(block).subspan(at)), 0u);
        }
        ASSERT_EQ(
            device->g2VerifyRegion(start, static_cast<std::uint32_t>(block.size()), complementOf(block)), 0u);
        ASSERT_EQ(device->g2Select(static_cast<std::uint8_t>(1u << slot), true), 0u);
    }
};

TEST_F(G2ClientTest, ProgrammingAndIdentifyingTheSplitRemote) {
    start("g2-special");
    EXPECT_EQ(device->g1Probe(), kIrG2Answered);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(device->g2Ping(), 0u) << "ping " << i;

    std::uint8_t id0 = 0, id1 = 0;
    std::uint32_t remoteId = 0, blockSize = 0, extraStart = 0;
    std::array<std::uint32_t, 8> starts{};
    ASSERT_EQ(device->g2ReadIdentity(id0, id1, remoteId, &starts, &blockSize, &extraStart), 0u);
    EXPECT_EQ(remoteId, 0x33440124u);
    EXPECT_EQ(id0, 7);
    EXPECT_EQ(id1, 5);
    EXPECT_EQ(starts, (std::array<std::uint32_t, 8>{0x2000, 0x2200, 0x2400, 0x2600, 0, 0, 0, 0}));
    EXPECT_EQ(blockSize, 64u);
    EXPECT_EQ(extraStart, 0x7000u);

    Bytes first = pattern(70, 0x40);
    Bytes second = pattern(40, 0x80);
    const auto placeId = [](Bytes& block, std::uint32_t id) {
        // The id takes bytes 0, 2, 4 and 6 because reads return the low byte of each word: 1234 is
        // stored as D2 04 00 00 at those places.
        for (int j = 0; j < 4; ++j)
            block[2 * j] = static_cast<std::uint8_t>(id >> (8 * j));
    };
    placeId(first, 1234);
    placeId(second, 0x00ABCDEF);
    programRegion(0, starts[0], first, 0x36, blockSize);
    programRegion(3, starts[3], second, 0x36, blockSize);
    EXPECT_EQ(device->g2VerifyRegion(starts[0], 70, static_cast<std::uint8_t>(complementOf(first) + 1)),
              kIrUnexpectedReply);

    std::uint16_t status = 0;
    ASSERT_EQ(device->g2ReadStatus(status), 0u);
    EXPECT_EQ(status, 0x2036);
    std::array<std::uint8_t, 4> code{};
    ASSERT_EQ(device->g2ReadMemory(starts[3], 4, code), 0u);
    EXPECT_EQ(code, (std::array<std::uint8_t, 4>{0xEF, 0xCD, 0xAB, 0x00}));
    EXPECT_EQ(device->g2Finish(id1), 0u);
    EXPECT_EQ(device->g2EndLink(), 0u);
    EXPECT_EQ(simulator->g2()->finishes(), 1u);
    EXPECT_EQ(simulator->remote().codes(),
              (RemoteCodes{1234, 0x00ABCDEF, kNoCode, kNoCode, kNoCode, kNoCode, kNoCode, kNoCode}));
}

TEST_F(G2ClientTest, FinishOfANewerRemoteTakesTheShortPath) {
    start("g2-six");
    std::uint8_t id0 = 0, id1 = 0;
    std::uint32_t remoteId = 0;
    ASSERT_EQ(device->g2ReadIdentity(id0, id1, remoteId, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(remoteId, 0x33440216u);
    // g2Finish is handed id1 to choose its path, so this test needs a value of 6 or more; the
    // split remote above has 5.
    ASSERT_GE(id1, 6);
    EXPECT_EQ(device->g2Finish(id1), 0u);
    EXPECT_EQ(simulator->g2()->finishes(), 1u);
}

}  // namespace
}  // namespace quorvel::testing
