/*
 * Tests the two steps that take in an uploaded request: gunzipBounded inflates it under a size
 * limit, and parseCheckRequest reads the values and the log from the frame. Streams are built with
 * requestStream and startRecord. The refusal cases start from a good stream and damage one place,
 * so that the outcome can be laid to that change.
 */
#include "server/check_request.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "server/server_errors.h"
#include "server/tests/server_test_support.h"

namespace quorvel::server::testing {
namespace {

// Makes one whole gzip stream. The window bits 31 are 15 for the largest window plus 16 for the
// gzip header and trailer. The buffer is larger than deflateBound asks for, so a single deflate
// call with Z_FINISH reaches the end.
std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& raw) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&stream, raw.size()) + 32);
    stream.next_in = const_cast<Bytef*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Parses with the identity and client code of this build as the expected ones, so the tests vary
// only the stream.
std::uint32_t parse(const std::vector<std::uint8_t>& stream, CheckRequest& request) {
    return parseCheckRequest(stream, build::kClientIdentity, build::kClientCode, request);
}

TEST(CheckRequestTest, ReadsTheValuesAndTheLogOfTheClientsFrame) {
    const auto log = startRecord(77, 5);
    // The four values differ from one another, so fields read in the wrong order would show. The
    // program version is not given here; the one expected below is what requestStream fills in.
    const auto stream = requestStream({.databaseDate = 1234, .id = 5, .prog = 9, .language = 3}, log);
    CheckRequest request;
    ASSERT_EQ(parse(stream, request), kReturnAccepted);
    EXPECT_EQ(request.programVersion, 0x05010002u);
    EXPECT_EQ(request.databaseDate, 1234u);
    EXPECT_EQ(request.installationId, 5u);
    EXPECT_EQ(request.programmingCount, 9u);
    EXPECT_EQ(request.language, 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(request.log.begin(), request.log.end()), log);
}

TEST(CheckRequestTest, AMissingLogIsTheEndWordAlone) {
    const auto stream = requestStream({}, {});
    ASSERT_EQ(stream.size(), 96u);
    CheckRequest request;
    ASSERT_EQ(parse(stream, request), kReturnAccepted);
    EXPECT_TRUE(request.log.empty());
}

TEST(CheckRequestTest, RefusesEveryDepartureFromTheFrame) {
    const auto good = requestStream({}, startRecord(1));
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        std::uint32_t expected;
    };
    // Returns a function that overwrites the word at a byte offset. It captures offset and value
    // by copy because it runs after setWord has returned.
    const auto setWord = [](std::size_t offset, std::uint32_t value) {
        return [=](std::vector<std::uint8_t>& s) { writeWord(s.data() + offset, value); };
    };
    // The two cases that change the size add or cut four bytes, one whole word, so a check of word
    // alignment alone would not catch them.
    const std::vector<Case> cases = {
        {"group tag", setWord(0, kGroupTag | 1), kReturnBadFrame},
        {"group length", setWord(4, 64), kReturnBadFrame},
        {"values out of order", setWord(24, kDatabaseDateTag), kReturnBadFrame},
        {"group end value", setWord(76, 0), kReturnBadFrame},
        {"file id", setWord(80, kFileTag | kDatabaseFileId), kReturnBadFrame},
        {"log length past the end", setWord(84, 28), kReturnBadFrame},
        {"log end word", setWord(88 + 20, 0), kReturnBadFrame},
        {"end record", [](auto& s) { writeWord(s.data() + s.size() - 4, 0); }, kReturnBadFrame},
        {"bytes behind the end", [](auto& s) { s.insert(s.end(), 4, 0); }, kReturnBadFrame},
        {"cut short", [](auto& s) { s.resize(s.size() - 4); }, kReturnBadFrame},
        {"client identity", setWord(12, build::kClientIdentity ^ 1), kReturnUnknownClient},
        {"client code", setWord(20, build::kClientCode ^ 1), kReturnUnknownClient},
        {"format code", setWord(36, kFormatCode + 1), kReturnUnknownFormat},
    };
    for (const Case& c : cases) {
        // A fresh copy keeps the damage of one case out of the next.
        auto stream = good;
        c.spoil(stream);
        CheckRequest request;
        EXPECT_EQ(parse(stream, request), c.expected) << c.name;
    }
}

TEST(CheckRequestTest, InflatesAWholeStreamAndRefusesBrokenOnes) {
    const auto raw = requestStream({}, startRecord(1));
    const auto compressed = gzip(raw);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(gunzipBounded(compressed, kLargestRequest, out));
    EXPECT_EQ(out, raw);

    auto cut = compressed;
    // A gzip stream ends in the CRC and then the length, four bytes each. Losing three bytes
    // touches only the length, so the compressed data is complete and the stream must still be
    // refused.
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(gunzipBounded(cut, kLargestRequest, out));
    auto trailing = compressed;
    trailing.push_back(0);
    EXPECT_FALSE(gunzipBounded(trailing, kLargestRequest, out));
    auto altered = compressed;
    altered[altered.size() - 6] ^= 0x40;  // the CRC of the trailer
    EXPECT_FALSE(gunzipBounded(altered, kLargestRequest, out));
    EXPECT_FALSE(gunzipBounded(raw, kLargestRequest, out));  // not gzip at all
}

TEST(CheckRequestTest, AGzipBombStopsAtTheLimit) {
    // 64 MiB of zeros compress to about 64 KiB; inflating stops one byte past the largest request.
    const std::vector<std::uint8_t> zeros(64u << 20, 0);
    const auto bomb = gzip(zeros);
    // Shows that the compressed input is small, so the refusal below has to come from the inflated
    // size.
    ASSERT_LT(bomb.size(), 100u * 1024);
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(gunzipBounded(bomb, kLargestRequest, out));
    // A refusal at the limit must leave no partial output behind.
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace quorvel::server::testing
