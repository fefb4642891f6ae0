/*
 * Unpacks an uploaded update request and checks it word by word before its values are used.
 * gunzipBounded inflates the upload under a size limit, and parseCheckRequest then checks the
 * inflated bytes against a fixed frame: group header, nine tag and value pairs, file record, end
 * record. The two share no state; the caller owns the inflated bytes, and the log in the filled
 * request is a view into them.
 */
#include "server/check_request.h"

#include <zlib.h>

#include <array>

#include "server/server_errors.h"
#include "update/event_log.h"
#include "update/tagged_record_stream.h"

namespace quorvel::server {

namespace {

// The offsets add up: 8 bytes of group header and 72 of pairs put the file record at 80, and its
// tag and length put the log at 88. The end record's 4 bytes make 92.
constexpr std::size_t kGroupValuesLength = 72;
constexpr std::size_t kLogStart = 88;
constexpr std::size_t kFrameLength = 92;
constexpr std::size_t kInflateChunk = 64 * 1024;
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

bool gunzipBounded(std::span<const std::uint8_t> compressed, std::size_t limit,
                   std::vector<std::uint8_t>& out) {
    out.clear();
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Grows by what has come out, never by what the header or the ratio promise: a bomb stops at limit.
        if (out.size() == limit + 1)
            break;
        // The one byte past limit tells a stream of exactly limit bytes, which can still reach its
        // end here, from a longer one, which fills that byte and is refused.
        const std::size_t room = std::min(kInflateChunk, limit + 1 - out.size());
        const std::size_t before = out.size();
        out.resize(before + room);
        stream.next_out = out.data() + before;
        stream.avail_out = static_cast<uInt>(room);
        rc = inflate(&stream, Z_NO_FLUSH);
        out.resize(before + room - stream.avail_out);
        if (rc == Z_BUF_ERROR && stream.avail_in == 0)
            break;  // the input ended inside the stream
        if (rc == Z_BUF_ERROR)
            rc = Z_OK;
    }
    const bool whole = rc == Z_STREAM_END && stream.avail_in == 0 && out.size() <= limit;
    inflateEnd(&stream);
    if (!whole)
        out.clear();
    return whole;
}

std::uint32_t parseCheckRequest(std::span<const std::uint8_t> stream, std::uint32_t clientIdentity,
                                std::uint32_t clientCode, CheckRequest& request) {
    if (stream.size() < kFrameLength + 4 || stream.size() > kLargestRequest)
        return kReturnBadFrame;
    const auto word = [&](std::size_t offset) { return readWord(stream.data() + offset); };
    if (word(0) != kGroupTag || word(4) != kGroupValuesLength)
        return kReturnBadFrame;
    constexpr std::array<std::uint32_t, 9> kTags = {
        kClientIdentityTag, kClientCodeTag,       kProgramVersionTag, kFormatCodeTag, kDatabaseDateTag,
        kInstallationIdTag, kProgrammingCountTag, kLanguageTag,       kGroupEndTag};
    std::array<std::uint32_t, 9> values{};
    for (std::size_t i = 0; i < kTags.size(); ++i) {
        if (word(8 + 8 * i) != kTags[i])
            return kReturnBadFrame;
        values[i] = word(12 + 8 * i);
    }
    if (values[8] != 1 || word(80) != (kFileTag | kEventLogFileId))
        return kReturnBadFrame;
    // The length is the client's own word, so it has to match the real size before it serves as an
    // offset. The smallest request has 96 bytes: 96 - 92 leaves 4, the end word of an empty log.
    const std::size_t logPart = word(84);
    if (logPart < 4 || logPart != stream.size() - kFrameLength)
        return kReturnBadFrame;
    if (word(kLogStart + logPart - 4) != kLogEndTag || word(kLogStart + logPart) != kEndTag)
        return kReturnBadFrame;
    if (values[0] != clientIdentity || values[1] != clientCode)
        return kReturnUnknownClient;
    if (values[3] != kFormatCode)
        return kReturnUnknownFormat;
    // Filled after the last check, so a refused request leaves the caller's struct as it was.
    request.programVersion = values[2];
    request.databaseDate = values[4];
    request.installationId = values[5];
    request.programmingCount = values[6];
    request.language = values[7];
    request.log = stream.subspan(kLogStart, logPart - 4);
    return kReturnAccepted;
}

}  // namespace quorvel::server
