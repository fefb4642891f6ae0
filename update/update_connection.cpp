/*
 * Runs one HTTP update exchange as a state machine moved on by socket events. start() checks the
 * address and opens the socket, onConnected() has the whole request assembled in the exchange
 * buffer, and sendPending() pushes it out in as many sends as the socket needs. receive() then
 * gathers the response from offset 0 of the same buffer, strips the head and reports progress
 * until the announced length has arrived. Because request and response share the buffer, nothing
 * is read before the last request byte is sent.
 */
#include "update/update_connection.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "update/exchange_layout.h"
#include "update/response_head.h"
#include "update/update_errors.h"

namespace quorvel {

namespace {

constexpr int kDeflateLevel = 6;
constexpr int kGzipWindowBits = 31;
constexpr int kDeflateMemoryLevel = 8;

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

std::optional<std::uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number from 1 to 65535: "8080" passes, while "80a", "0", "65536"
    // and an empty text are refused.
    if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// The host part of the address, split into name and port when it has the form host:port.
std::optional<Endpoint> directEndpoint(std::string_view hostPart) {
    const std::size_t colon = hostPart.rfind(':');
    if (colon == std::string_view::npos)
        return Endpoint{std::string(hostPart), UpdateConnection::kHttpPort};
    const auto port = parsePort(hostPart.substr(colon + 1));
    if (!port || colon == 0)
        return std::nullopt;
    return Endpoint{std::string(hostPart.substr(0, colon)), *port};
}

// A byte that would end the request line or a header line early must never reach the request.
bool safeForRequestLine(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        // With a signed char, bytes from 0x80 up would be negative and count as blanks; the cast
        // keeps them acceptable.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

// Holds the buffer's busy flag for one receive.
class BusyGuard {
  public:
    explicit BusyGuard(ExchangeBuffer& buffer) : buffer_(buffer) { buffer_.setBusy(true); }
    ~BusyGuard() { buffer_.setBusy(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

  private:
    ExchangeBuffer& buffer_;
};

}  // namespace

UpdateConnection::~UpdateConnection() {
    close();
}

ErrorCode UpdateConnection::start(UpdateNotifySink* sink, std::u16string_view url,
                                  const std::uint8_t* request, std::size_t requestLength,
                                  const ProxyRoute& proxy) {
    close();
    url8_.clear();
    // Keeps the low byte of each unit. The check below sees the narrowed text, so U+010A, which
    // turns into a line feed, is refused.
    for (const char16_t unit : url)
        url8_.push_back(static_cast<char>(unit & 0xFF));
    host_ = url8_.substr(0, url8_.find('/'));
    if (url8_.size() > kMaxUrlLength || host_.empty() || !safeForRequestLine(url8_))
        return kUpdateBadAddress;
    if (requestLength > kMaxRequestLength)
        return kUpdateCompressionFailed;

    // host_ keeps its port for the Host header; only the endpoint is split. The address is parsed
    // even when a proxy is used, so a bad port is refused there too.
    auto endpoint = directEndpoint(host_);
    if (!endpoint)
        return kUpdateBadAddress;
    if (proxy.enabled) {
        if (proxy.port <= 0 || proxy.port > 0xFFFF)
            return kUpdateBadAddress;
        endpoint = Endpoint{proxy.host, static_cast<std::uint16_t>(proxy.port)};
    }

    sink_ = sink;
    // Only the pointer is kept: the request is read in assembleRequest() once the socket has
    // connected, so its bytes must stay in place and unchanged until then.
    request_ = request;
    requestLength_ = requestLength;
    contentLength_ = -1;
    received_ = 0;
    sent_ = 0;
    sendLength_ = 0;
    readPending_ = false;
    // Set ahead of open(), because onConnected() ignores the event in any other state.
    state_ = State::Connecting;
    const int error = socket_.open(endpoint->host, endpoint->port, *this);
    const ErrorCode code = socketErrorCode(error);
    if (code != kSuccess) {
        state_ = State::Idle;
        sink_ = nullptr;
        socket_.close();
    }
    return code;
}

// Leaves received_ and the buffer alone, so body() still gives the response after closing. Events
// that come later are dropped by the state checks in the handlers.
void UpdateConnection::close() {
    if (state_ == State::Idle)
        return;
    state_ = State::Idle;
    socket_.close();
}

void UpdateConnection::onConnected(int error) {
    if (state_ != State::Connecting)
        return;
    if (const ErrorCode code = socketErrorCode(error); code != kSuccess) {
        fail(code);
        return;
    }
    if (const ErrorCode code = assembleRequest(); code != kSuccess) {
        fail(code);
        return;
    }
    state_ = State::Sending;
    sendPending();
}

// Returns the length without the terminating zero, which snprintf still writes behind the head.
// Lengths of 0 and 1169 both take eight characters in the last header.
std::size_t UpdateConnection::writeHead(std::size_t contentLength) {
    char* out = reinterpret_cast<char*>(buffer_.data() + kHttpRequestOffset);
    // The length is blank-padded to a fixed width, so the head keeps its size when it is rewritten.
    const int length = std::snprintf(out, kMaxRequestLength,
                                     "POST http://%s HTTP/1.1\r\n"
                                     "Host: %s\r\n"
                                     "User Agent: VaZidud 1.7\r\n"
                                     "Pragma: No-Cache\r\n"
                                     "Proxy-Connection: Keep-Alive\r\n"
                                     "Content-Type: multipart/form-data; boundary=%.*s\r\n"
                                     "Content-Length: %8zu\r\n"
                                     "\r\n",
                                     url8_.c_str(), host_.c_str(), static_cast<int>(kBoundary.size()),
                                     kBoundary.data(), contentLength);
    return static_cast<std::size_t>(length);
}

// Writes head, part head, gzip data and trailer one behind the other. The compressed size is known
// only after deflate has run, so the head is first written with length 0 to fix the offsets, then
// rewritten with the real length.
ErrorCode UpdateConnection::assembleRequest() {
    std::uint8_t* const base = buffer_.data() + kHttpRequestOffset;
    const std::size_t headLength = writeHead(0);
    char* partHead = reinterpret_cast<char*>(base + headLength);
    const int partLength =
        std::snprintf(partHead, kPartHeadLength + 1,
                      "--%.*s\r\n"
                      "Content-Disposition: form-data; name=\"File\"; filename=\"Data\"\r\n"
                      "Content-Type: application/octet-stream\r\n"
                      "Content-Transfer-Encoding: binary\r\n"
                      "\r\n",
                      static_cast<int>(kBoundary.size()), kBoundary.data());
    if (partLength != static_cast<int>(kPartHeadLength))
        return kUpdateCompressionFailed;

    std::uint8_t* const compressed = base + headLength + kPartHeadLength;
    std::size_t room = kMaxCompressedLength;
    // A request inside the buffer must stay out of reach of what is written in front of it.
    if (request_ >= buffer_.data() && request_ < buffer_.data() + ExchangeBuffer::kSize) {
        if (request_ < compressed + kTrailerLength)
            return kUpdateCompressionFailed;
        // If the request begins 1000 bytes after the start of the compressed data, deflate gets at
        // most 982, which leaves 18 for the trailer.
        room = std::min(room, static_cast<std::size_t>(request_ - compressed) - kTrailerLength);
    }

    z_stream stream{};
    if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, kGzipWindowBits, kDeflateMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return kUpdateCompressionFailed;
    }
    stream.next_in = const_cast<Bytef*>(request_);
    stream.avail_in = static_cast<uInt>(requestLength_);
    stream.next_out = compressed;
    stream.avail_out = static_cast<uInt>(room);
    // One call must finish the stream. If the output does not fit in `room`, the result is not
    // Z_STREAM_END and the request is given up rather than sent in part.
    const int finished = deflate(&stream, Z_FINISH);
    const std::size_t compressedLength = stream.total_out;
    const int ended = deflateEnd(&stream);
    if (finished != Z_STREAM_END || ended != Z_OK)
        return kUpdateCompressionFailed;

    char* trailer = reinterpret_cast<char*>(compressed + compressedLength);
    // The terminating zero can fall on the first byte of a request that lies in the buffer, so the
    // trailer may only be written once deflate has read it all.
    std::snprintf(trailer, kTrailerLength + 1, "\r\n--%.*s--\r\n\r\n", static_cast<int>(kBoundary.size()),
                  kBoundary.data());
    const std::size_t bodyLength = kPartHeadLength + compressedLength + kTrailerLength;
    // Rewriting the head puts its terminating zero over the first byte of the part head; restore it.
    const char partStart = partHead[0];
    writeHead(bodyLength);
    partHead[0] = partStart;
    sendLength_ = headLength + bodyLength;
    sent_ = 0;
    return kSuccess;
}

void UpdateConnection::sendPending() {
    while (sent_ < sendLength_) {
        const SocketResult result =
            socket_.send(buffer_.data() + kHttpRequestOffset + sent_, sendLength_ - sent_);
        // Leaves the state at Sending; onWritable() calls in again and continues from sent_.
        if (result.error == kSocketWouldBlock || (result.error == 0 && result.count == 0))
            return;
        if (const ErrorCode code = socketErrorCode(result.error); code != kSuccess) {
            fail(code);
            return;
        }
        sent_ += result.count;
    }
    state_ = State::Receiving;
    notify(kNotifyRequestSent, 0);
    // A response that arrived while the request was still going out was left in the socket.
    if (state_ == State::Receiving && readPending_) {
        readPending_ = false;
        receive();
    }
}

void UpdateConnection::onWritable(int error) {
    if (state_ != State::Sending)
        return;
    if (const ErrorCode code = socketErrorCode(error); code != kSuccess) {
        fail(code);
        return;
    }
    sendPending();
}

void UpdateConnection::onReadable(int error) {
    if (state_ != State::Sending && state_ != State::Receiving)
        return;
    if (const ErrorCode code = socketErrorCode(error); code != kSuccess) {
        fail(code);
        return;
    }
    // The response is received over the request; reading before the request is out would overwrite it.
    if (state_ == State::Sending) {
        readPending_ = true;
        return;
    }
    receive();
}

// A close by the peer changes no state and notifies nobody; an unfinished exchange waits until its
// owner calls close().
void UpdateConnection::onClosed(int) {}

void UpdateConnection::receive() {
    if (buffer_.busy())
        return;
    const auto [kind, value] = receiveOnce();
    if (kind == kNotifyFailure) {
        fail(value);
    } else if (kind != 0) {
        notify(kind, value);
    }
}

std::pair<int, std::uint32_t> UpdateConnection::receiveOnce() {
    BusyGuard busy(buffer_);
    std::uint8_t* const base = buffer_.data();
    // Appends behind what has come so far. Until the head is accepted, received_ counts head bytes
    // as well, afterwards body bytes only.
    const SocketResult result = socket_.receive(base + received_, kMaxResponseLength - received_);
    if (result.error == kSocketWouldBlock || (result.error == 0 && result.count == 0))
        return {0, 0};
    if (const ErrorCode code = socketErrorCode(result.error); code != kSuccess)
        return {kNotifyFailure, code};
    received_ += result.count;

    if (contentLength_ < 0) {
        // Parses everything gathered so far again on each read, since the head may come in several
        // pieces; an incomplete one gives no notification.
        const ResponseHead head = parseResponseHead({base, received_});
        if (head.state == ResponseHead::State::Incomplete)
            return {0, 0};
        if (head.state == ResponseHead::State::Failed)
            return {kNotifyFailure, head.error};
        if (head.contentLength < kMinContentLength)
            return {kNotifyFailure, kUpdateBodyTooShort};
        if (head.contentLength > static_cast<std::int64_t>(kMaxResponseLength)) {
            return {kNotifyFailure, kUpdateBodyTooLong};
        }
        // Body bytes that came with the head move down to offset 0; source and target may overlap,
        // hence memmove. With a 120-byte head and 200 bytes received, 80 remain.
        std::memmove(base, base + head.headLength, received_ - head.headLength);
        received_ -= head.headLength;
        contentLength_ = head.contentLength;
    }

    if (static_cast<std::int64_t>(received_) < contentLength_) {
        // Truncation keeps the value below 100: 199 of 200 bytes gives 99.
        const double percent = static_cast<double>(received_) * 100.0 / static_cast<double>(contentLength_);
        return {kNotifyProgress, static_cast<std::uint32_t>(percent)};
    }
    state_ = State::Done;
    socket_.close();
    return {kNotifyComplete, static_cast<std::uint32_t>(received_)};
}

void UpdateConnection::fail(ErrorCode code) {
    state_ = State::Idle;
    socket_.close();
    // sink_ is cleared before the call, so a sink that calls start() from inside it keeps the new
    // sink set there.
    UpdateNotifySink* sink = sink_;
    sink_ = nullptr;
    if (sink)
        sink->updateNotify(kNotifyFailure, code);
}

void UpdateConnection::notify(int kind, std::uint32_t value) {
    if (sink_)
        sink_->updateNotify(kind, value);
}

}  // namespace quorvel
