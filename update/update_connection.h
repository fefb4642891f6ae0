#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error_code.h"
#include "core/exchange_buffer.h"
#include "update/update_socket.h"

namespace quorvel {

// Kinds of the UpdateNotify message, with the meaning of its value.
inline constexpr int kNotifyRequestSent = 2;  // value unused
inline constexpr int kNotifyProgress = 3;     // percent of the body received, 0..99
inline constexpr int kNotifyFailure = 4;      // the ErrorCode
inline constexpr int kNotifyComplete = 5;     // body bytes received; the connection is already closed

class UpdateNotifySink {
  public:
    virtual void updateNotify(int kind, std::uint32_t value) = 0;

  protected:
    ~UpdateNotifySink() = default;
};

// The configured HTTP proxy; used when enabled.
struct ProxyRoute {
    bool enabled = false;
    std::string host;
    std::int32_t port = 0;
};

// One update exchange over HTTP: posts the request stream gzip-compressed in a multipart form, checks the
// response head, and leaves the body at offset 0 of the exchange buffer. Driven entirely by socket events; it
// has no timers of its own, the caller closes it when it stays silent too long.
class UpdateConnection final : private UpdateSocketEvents {
  public:
    static constexpr std::string_view kUpdatePath = "/Prod/Check.php";
    static constexpr std::string_view kBoundary = "ZzYy07Jj";
    static constexpr std::size_t kPartHeadLength = 151;
    static constexpr std::size_t kTrailerLength = 18;
    static constexpr std::size_t kMaxUrlLength = 259;
    static constexpr std::uint16_t kHttpPort = 80;
    // The smallest body the server answers with.
    static constexpr std::int64_t kMinContentLength = 32;

    UpdateConnection(UpdateSocket& socket, ExchangeBuffer& buffer) : socket_(socket), buffer_(buffer) {}
    ~UpdateConnection();
    UpdateConnection(const UpdateConnection&) = delete;
    UpdateConnection& operator=(const UpdateConnection&) = delete;

    // url is host and path without scheme; a host of the form host:port connects to that port. The request
    // must not lie in the part of the exchange buffer below kRequestAreaOffset. 0 means connecting; a failure
    // to resolve or to start the connect is returned and nothing is notified.
    ErrorCode start(UpdateNotifySink* sink, std::u16string_view url, const std::uint8_t* request,
                    std::size_t requestLength, const ProxyRoute& proxy);
    // Safe at any time; no notification follows.
    void close();

    // The announced body length, -1 until the response head has been accepted.
    std::int64_t contentLength() const { return contentLength_; }
    std::size_t received() const { return received_; }
    // After kind 5: the body at offset 0 of the exchange buffer.
    std::span<const std::uint8_t> body() { return {buffer_.data(), received_}; }

  private:
    enum class State { Idle, Connecting, Sending, Receiving, Done };

    void onConnected(int error) override;
    void onReadable(int error) override;
    void onWritable(int error) override;
    void onClosed(int error) override;

    ErrorCode assembleRequest();
    std::size_t writeHead(std::size_t contentLength);
    void sendPending();
    void receive();
    // Reads once; returns the notification to give (kind 0: none) so that it is given with the buffer free.
    std::pair<int, std::uint32_t> receiveOnce();
    void fail(ErrorCode code);
    void notify(int kind, std::uint32_t value);

    UpdateSocket& socket_;
    ExchangeBuffer& buffer_;
    UpdateNotifySink* sink_ = nullptr;
    State state_ = State::Idle;
    std::string url8_;
    std::string host_;
    const std::uint8_t* request_ = nullptr;
    std::size_t requestLength_ = 0;
    std::size_t sendLength_ = 0;
    std::size_t sent_ = 0;
    bool readPending_ = false;
    std::int64_t contentLength_ = -1;
    std::size_t received_ = 0;
};

}  // namespace quorvel
