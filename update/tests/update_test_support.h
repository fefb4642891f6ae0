/*
 * Builds update messages byte by byte and stands in for the network peer and the notification
 * receiver in tests of the update connection. Bytes from the record helpers and the response head
 * go to FakeSocket's deliver(), which queues them and raises the readable event. What the
 * connection sends piles up in `sent`, and gunzip() can unpack its compressed part. The fake
 * socket raises no event by itself: once open() has supplied the event receiver, the test moves
 * the exchange on with connect(), writable(), deliver() and readError().
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/tagged_record_stream.h"
#include "update/update_connection.h"
#include "update/update_socket.h"

namespace quorvel::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes bytes(values.size() * 4);
    std::size_t pos = 0;
    for (const std::uint32_t value : values) {
        writeWord(bytes.data() + pos, value);
        pos += 4;
    }
    return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A file record {0x37AE0000 | id, length, data}.
inline Bytes fileRecord(std::uint16_t id, const Bytes& data) {
    // The 16-bit id fills the low half of the tag, and the length counts the data alone: id 5 with
    // 3 bytes gives the words 0x37AE0005 and 3, then the data, 11 bytes in all.
    return concat({words({kFileTag | id, static_cast<std::uint32_t>(data.size())}), data});
}

// A group record around value records given as tag, value pairs.
inline Bytes groupRecord(std::span<const std::pair<std::uint32_t, std::uint32_t>> values) {
    Bytes body;
    for (const auto& [tag, value] : values) {
        const Bytes record = words({tag, value});
        body.insert(body.end(), record.begin(), record.end());
    }
    // Each pair added 8 bytes, so two pairs announce a length of 16 in a record of 24 bytes; the
    // group's own header is not counted.
    return concat({words({kGroupTag, static_cast<std::uint32_t>(body.size())}), body});
}
inline Bytes groupRecord(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values) {
    return groupRecord(std::span(values.begin(), values.size()));
}

// Inflates a gzip stream whole; false when it is not one complete, valid stream.
inline bool gunzip(const std::uint8_t* data, std::size_t length, Bytes& out) {
    z_stream stream{};
    if (inflateInit2(&stream, 31) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(length);
    out.clear();
    int result = Z_OK;
    std::uint8_t chunk[65536];
    while (result == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    // Bytes left behind the end of the stream count as a failure, as does input that stops early.
    // `out` then still holds whatever was unpacked before.
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole;
}

// A socket whose peer is the test: it takes what is sent in slices of `sendSlice` bytes (then would-block
// until writable() is called) and hands out received data one delivered piece per read.
class FakeSocket : public UpdateSocket {
  public:
    int open(const std::string& host, std::uint16_t port, UpdateSocketEvents& events) override {
        host_ = host;
        port_ = port;
        events_ = &events;
        isOpen_ = openResult == 0;
        ++opens;
        return openResult;
    }
    SocketResult send(const std::uint8_t* data, std::size_t length) override {
        if (sendError != 0)
            return {0, sendError};
        if (blocked_)
            return {0, kSocketWouldBlock};
        const std::size_t count = std::min(length, sendSlice);
        sent.insert(sent.end(), data, data + count);
        // A slice size other than SIZE_MAX blocks after each send. With sendSlice 100, a 250-byte
        // request goes out as 100, 100 and 50 bytes and needs two writable() calls.
        blocked_ = sendSlice != SIZE_MAX;
        return {count, 0};
    }
    SocketResult receive(std::uint8_t* data, std::size_t capacity) override {
        if (receiveError != 0)
            return {0, receiveError};
        if (incoming_.empty())
            return {0, kSocketWouldBlock};
        Bytes& piece = incoming_.front();
        // A piece larger than the capacity keeps its unread rest at the front of the queue; an
        // empty piece yields a count of 0 without an error.
        const std::size_t count = std::min(capacity, piece.size());
        std::copy(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count), data);
        piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
        if (piece.empty())
            incoming_.pop_front();
        return {count, 0};
    }
    void close() override {
        isOpen_ = false;
        // Counts calls on a closed socket too: after a completed exchange,
        // UpdateConnection::close() closes a second time.
        ++closes;
    }

    // Peer side.
    void connect(int error = 0) { events_->onConnected(error); }
    void writable() {
        // Unblocks before the event, because the connection sends again from inside onWritable().
        blocked_ = false;
        events_->onWritable(0);
    }
    void deliver(const Bytes& piece) {
        incoming_.push_back(piece);
        events_->onReadable(0);
    }
    void readError(int error) { events_->onReadable(error); }

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    bool isOpen() const { return isOpen_; }

    int openResult = 0;
    std::size_t sendSlice = SIZE_MAX;
    int sendError = 0;
    int receiveError = 0;
    Bytes sent;
    int opens = 0;
    int closes = 0;

  private:
    UpdateSocketEvents* events_ = nullptr;
    std::deque<Bytes> incoming_;
    std::string host_;
    std::uint16_t port_ = 0;
    bool isOpen_ = false;
    bool blocked_ = false;
};

struct Notification {
    int kind;
    std::uint32_t value;
    bool operator==(const Notification&) const = default;
};

class RecordingSink : public UpdateNotifySink {
  public:
    void updateNotify(int kind, std::uint32_t value) override { notifications.push_back({kind, value}); }
    std::vector<Notification> notifications;
};

// A response with the headers the client wants and `body`; extraHeaders go in front of the empty line.
inline std::string responseHead(std::size_t contentLength, std::string_view extraHeaders = "") {
    // Gives the head alone; the test adds the body. Each extra header must bring its own line end,
    // or the blank line that closes the head is lost.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/data\r\nReturnCode: 0\r\nContent-Length: " +
           std::to_string(contentLength) + "\r\n" + std::string(extraHeaders) + "\r\n";
}

}  // namespace quorvel::testing
