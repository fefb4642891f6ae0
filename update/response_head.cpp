/*
 * Judges the head of an HTTP/1.x reply from the bytes received so far. The protocol prefix is
 * checked first, then one finished line after another, and the first deciding fact returns at
 * once. Nothing is kept between calls, so the caller passes the head from its first byte again
 * whenever more has arrived. A missing piece means Incomplete below the size limit and a failure
 * from there on.
 */
#include "update/response_head.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "update/update_errors.h"

namespace quorvel {

namespace {

constexpr std::string_view kProtocolPrefix = "HTTP/1.";
constexpr std::string_view kContentLengthName = "Content-Length:";
constexpr std::string_view kReturnCodeName = "ReturnCode:";
constexpr std::string_view kContentTypeName = "Content-Type:";
constexpr std::string_view kAcceptedContentType = "application/data";
// In "HTTP/1.1 200 OK" index 8 is the blank behind the version; readDecimal skips it and reads
// 200.
constexpr std::size_t kStatusOffset = 8;
constexpr int kStatusOk = 200;
constexpr int kStatusProxyAuthentication = 407;
constexpr std::int64_t kDetailLimit = 0xFFFF;

// A decimal number (blanks before it, an optional sign) starting at offset of line; none when no digit
// follows. Saturates instead of overflowing.
std::optional<std::int64_t> readDecimal(std::string_view line, std::size_t offset) {
    if (offset >= line.size())
        return std::nullopt;
    std::size_t pos = offset;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    bool negative = false;
    if (pos < line.size() && (line[pos] == '+' || line[pos] == '-'))
        negative = line[pos++] == '-';
    const std::size_t digits = pos;
    std::int64_t value = 0;
    // Capping at 2^40 after each digit keeps value * 10 + 9 far below the 64-bit limit, however
    // many digits follow.
    constexpr std::int64_t kLimit = std::int64_t{1} << 40;
    for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos) {
        value = std::min(kLimit, value * 10 + (line[pos] - '0'));
    }
    if (pos == digits)
        return std::nullopt;
    return negative ? -value : value;
}

// Status and return codes are added to the access category; a wild number must not spill into another one.
ErrorCode accessError(std::int64_t detail) {
    // A detail of 70000 becomes 65535 and a negative one becomes 0.
    return kCategoryAccess + static_cast<ErrorCode>(std::clamp<std::int64_t>(detail, 0, kDetailLimit));
}

ResponseHead failed(ErrorCode error) {
    ResponseHead head;
    head.state = ResponseHead::State::Failed;
    head.error = error;
    return head;
}

}  // namespace

ResponseHead parseResponseHead(std::span<const std::uint8_t> bytes) {
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()),
                                std::min(bytes.size(), kMaxResponseHeadLength));
    const bool nothingMoreCounts = bytes.size() >= kMaxResponseHeadLength;
    const auto incomplete = [&] {
        return nothingMoreCounts ? failed(kUpdateBadResponseHead) : ResponseHead{};
    };

    // Just the bytes present are compared: "HTT" stays incomplete, while "HTX" fails without
    // waiting for more.
    const std::size_t prefixLength = std::min(data.size(), kProtocolPrefix.size());
    if (data.substr(0, prefixLength) != kProtocolPrefix.substr(0, prefixLength))
        return failed(kUpdateNotHttp1);
    if (prefixLength < kProtocolPrefix.size())
        return incomplete();

    bool sawLength = false;
    bool sawReturnCode = false;
    bool sawType = false;
    bool typeAccepted = false;
    std::int64_t contentLength = -1;
    for (std::size_t lineStart = 0;;) {
        const std::size_t lineEnd = data.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos)
            return incomplete();
        const std::string_view line = data.substr(lineStart, lineEnd - lineStart);
        if (lineStart == 0) {
            // A status line without a number counts as status 0 and is refused as an access error
            // with detail 0.
            const std::int64_t status = readDecimal(line, kStatusOffset).value_or(0);
            if (status == kStatusProxyAuthentication)
                return failed(kUpdateProxyBlocked);
            if (status != kStatusOk)
                return failed(accessError(status));
        }
        if (line.empty()) {
            // A Content-Length line has to be present but need not hold a number; contentLength
            // then stays -1.
            if (!sawLength || !sawReturnCode || !sawType || !typeAccepted)
                return failed(kUpdateBadResponseHead);
            ResponseHead head;
            head.state = ResponseHead::State::Accepted;
            head.headLength = lineEnd + 2;
            head.contentLength = contentLength;
            return head;
        }
        if (line.starts_with(kContentLengthName)) {
            sawLength = true;
            contentLength = readDecimal(line, kContentLengthName.size() + 1).value_or(contentLength);
        } else if (line.starts_with(kReturnCodeName)) {
            sawReturnCode = true;
            // A zero, negative or unreadable code lets the head go on; a code of 5 ends it with
            // the access category plus 5.
            const auto code = readDecimal(line, kReturnCodeName.size() + 1);
            if (code && *code > 0)
                return failed(accessError(*code));
        } else if (line.starts_with(kContentTypeName)) {
            sawType = true;
            const std::size_t valueStart = kContentTypeName.size() + 1;
            // The size test comes first because substr throws when its start lies past the end.
            // Text after the accepted type is allowed, and a later Content-Type line overrides an
            // earlier one.
            typeAccepted =
                line.size() >= valueStart && line.substr(valueStart).starts_with(kAcceptedContentType);
        }
        lineStart = lineEnd + 2;
    }
}

}  // namespace quorvel
