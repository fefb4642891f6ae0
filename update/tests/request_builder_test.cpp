/*
 * Checks the byte layout of an update request: a group of value records, a file record carrying
 * the event log, and an end tag. The build helper places the builder where the exchange buffer
 * keeps its request area, so the largest log is tested against the real size of that area. The
 * last test offers an area far too small for the request.
 */
#include "update/request_builder.h"

#include <gtest/gtest.h>

#include "update/exchange_layout.h"
#include "update/tests/update_environment_fixture.h"

namespace quorvel {
namespace {

using testing::Bytes;
using testing::words;

class RequestBuilderTest : public testing::UpdateEnvironmentTest {
  protected:
    Bytes build(const UpdateRequestValues& values) {
        std::uint8_t* area = buffer.data() + kRequestAreaOffset;
        RequestBuilder builder({area, ExchangeBuffer::kSize - kRequestAreaOffset});
        buildUpdateRequest(builder, values, log);
        EXPECT_EQ(builder.start(), area);
        return Bytes(area, area + builder.length());
    }
};

TEST_F(RequestBuilderTest, FrameAroundAMissingLog) {
    UpdateRequestValues values{0x11111111, 0x22222222, programVersionWord(5, 1, 2), 0x5F5E1000, 0, 0, 3};
    const Bytes request = build(values);
    // The group holds nine records of 8 bytes, hence 72. With its 8-byte header, the 8-byte file
    // header, the log's end tag and the closing tag that makes 96.
    EXPECT_EQ(request, words({0x41340000, 72,         0x3B914500, 0x11111111, 0x12364300, 0x22222222,
                              0x4324BC00, 0x05010002, 0x281F1E00, 0x4FE50000, 0x0F731200, 0x5F5E1000,
                              0x7CDEB700, 0,          0x2C457B00, 0,          0x20F46B00, 3,
                              0x54BEF100, 1,          0x37AE0103, 4,          0x7E440000, 0x1D6B0000}));
    EXPECT_EQ(request.size(), 96u);
}

TEST_F(RequestBuilderTest, CarriesTheLogBetweenItsHeaderAndTheEnd) {
    log.start(7, 0x05010002, 9);
    const Bytes logBytes = testing::readBytes(locations.logPath);
    ASSERT_EQ(logBytes.size(), 20u);
    const Bytes request = build({1, 2, 3, 4, 7, 8, 0});
    // 92 bytes frame the log data: 88 before it and the end tag behind. The data is the 20-byte
    // record plus its own 4-byte tag.
    ASSERT_EQ(request.size(), 92u + 24u);
    EXPECT_EQ(readWord(request.data() + 48), kInstallationIdTag);
    EXPECT_EQ(readWord(request.data() + 52), 7u);
    EXPECT_EQ(readWord(request.data() + 60), 8u);
    EXPECT_EQ(readWord(request.data() + 80), 0x37AE0103u);
    EXPECT_EQ(readWord(request.data() + 84), 24u);
    EXPECT_TRUE(std::equal(logBytes.begin(), logBytes.end(), request.begin() + 88));
    EXPECT_EQ(readWord(request.data() + 108), kLogEndTag);
    EXPECT_EQ(readWord(request.data() + 112), kEndTag);
}

TEST_F(RequestBuilderTest, LargestLogFillsTheRequestArea) {
    testing::writeBytes(locations.logPath, Bytes(kLogUploadLimit + 100, 0x33));
    const Bytes request = build({});
    ASSERT_EQ(request.size(), kMaxRequestLength);
    EXPECT_EQ(readWord(request.data() + 84), kLogUploadLimit + 4);
    EXPECT_EQ(readWord(request.data() + 88 + kLogUploadLimit), kLogEndTag);
    EXPECT_EQ(readWord(request.data() + request.size() - 4), kEndTag);
}

TEST_F(RequestBuilderTest, SmallAreaGivesAShortRequestNotAnOverrun) {
    std::uint8_t area[40] = {};
    std::uint8_t guard = 0xEE;
    // Of the 39 bytes offered, nine whole words fit, so the request stops at 36; the byte behind
    // them is the guard.
    RequestBuilder builder({area, sizeof area - 1});
    area[sizeof area - 1] = guard;
    buildUpdateRequest(builder, {}, log);
    EXPECT_EQ(builder.length(), 36u);
    EXPECT_EQ(area[sizeof area - 1], guard);
}

}  // namespace
}  // namespace quorvel
