/*
 * Plays the update client at the level of bytes, so tests can send requests that are whole, cut
 * short or altered. clientRequest wraps a raw stream in gzip, a multipart body and an HTTP head;
 * LoopbackClient sends any bytes over one connection and collects the answer. After receive,
 * closedByServer tells whether the server ended the connection or the wait simply ran out.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvel::server::testing {

// The update client's HTTP request around a raw request stream, byte for byte as the program writes it.
inline std::string clientRequest(const std::string& host, const std::vector<std::uint8_t>& raw) {
    z_stream stream{};
    // 31 is the largest window, 15, plus 16 for a gzip header and trailer instead of zlib's.
    deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case, so a single call with Z_FINISH can write everything; the
    // string is cut to the real size afterwards.
    std::string compressed(deflateBound(&stream, raw.size()) + 32, '\0');
    stream.next_in = const_cast<Bytef*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    const std::string part =
        "--ZzYy07Jj\r\nContent-Disposition: form-data; name=\"File\"; filename=\"Data\"\r\n"
        "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    const std::string trailer = "\r\n--ZzYy07Jj--\r\n\r\n";
    char length[16];
    // Padded on the left to 8 characters, so 412 is written with five spaces before it. Tests
    // overwrite this field by its fixed width. The count starts after the blank line of the head.
    std::snprintf(length, sizeof length, "%8zu", part.size() + compressed.size() + trailer.size());
    return "POST http://" + host + "/Prod/Check.php HTTP/1.1\r\nHost: " + host +
           "\r\nUser Agent: VaZidud 1.7\r\nPragma: No-Cache\r\nProxy-Connection: Keep-Alive\r\n"
           "Content-Type: multipart/form-data; boundary=ZzYy07Jj\r\nContent-Length: " +
           length + "\r\n\r\n" + part + compressed + trailer;
}

// A plain TCP connection to a loopback port.
class LoopbackClient {
  public:
    explicit LoopbackClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LoopbackClient() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // connection closed by the peer into an error instead of a SIGPIPE that would end the
            // test process.
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Everything until the server closes, or until a whole response (head and Content-Length) has come,
    // or until `timeout` passes without a byte.
    std::string receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        std::string data;
        for (;;) {
            // Checked before waiting, so a server that keeps the connection open does not cost the
            // full timeout.
            if (complete(data))
                return data;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
                return data;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // A reset counts as closed too. A timeout returns above and leaves the flag as it
                // was.
                closedByServer_ = true;
                return data;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
    }
    bool closedByServer() const { return closedByServer_; }

    static std::string body(const std::string& response) {
        const std::size_t end = response.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : response.substr(end + 4);
    }

  private:
    static bool complete(const std::string& data) {
        const std::size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const std::size_t at = data.find("Content-Length: ");
        // A match beyond the head belongs to the body. Without a length the response never counts
        // as complete, and reading goes on until close or timeout.
        if (at == std::string::npos || at > end)
            return false;
        // With 150 bytes and the blank line at 100, 46 bytes of body have come. stoul skips
        // padding and stops at the line end.
        return data.size() - end - 4 >= std::stoul(data.substr(at + 16));
    }

    int fd_;
    bool connected_ = false;
    bool closedByServer_ = false;
};

}  // namespace quorvel::server::testing
