#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error_code.h"

namespace quorvel {

// Socket errors are Windows Sockets numbers on every platform: the error codes of the exchange carry them as
// their detail, so a user's report reads the same everywhere. Adapters map their platform's errors to these.
inline constexpr int kSocketWouldBlock = 10035;
inline constexpr int kSocketInvalidArgument = 10022;
inline constexpr int kSocketAccessDenied = 10013;
inline constexpr int kSocketAddressNotAvailable = 10049;
inline constexpr int kSocketNetworkDown = 10050;
inline constexpr int kSocketNetworkUnreachable = 10051;
inline constexpr int kSocketConnectionAborted = 10053;
inline constexpr int kSocketConnectionReset = 10054;
inline constexpr int kSocketNoBuffers = 10055;
inline constexpr int kSocketNotConnected = 10057;
inline constexpr int kSocketTimedOut = 10060;
inline constexpr int kSocketConnectionRefused = 10061;
inline constexpr int kSocketHostDown = 10064;
inline constexpr int kSocketHostUnreachable = 10065;
inline constexpr int kSocketHostNotFound = 11001;

// 10051, 10054, 10060, 10061: server unreachable; 10064: access error; anything else: the other access error.
// Would-block is no error and gives 0.
ErrorCode socketErrorCode(int socketError);

// A send or receive: bytes moved, or an error (kSocketWouldBlock when nothing can move now).
struct SocketResult {
    std::size_t count = 0;
    int error = 0;
};

// Events of an open socket, delivered on the user-interface thread. error is 0 or a socket error number.
class UpdateSocketEvents {
  public:
    virtual void onConnected(int error) = 0;
    virtual void onReadable(int error) = 0;
    virtual void onWritable(int error) = 0;
    virtual void onClosed(int error) = 0;

  protected:
    ~UpdateSocketEvents() = default;
};

// A non-blocking TCP stream socket. open resolves the host name before it returns (a name that does not
// resolve fails open) and then connects in the background; the outcome arrives as onConnected. After close no
// event is delivered until the next open.
class UpdateSocket {
  public:
    virtual ~UpdateSocket() = default;

    // 0 when the connect is under way (or already made), else a socket error number.
    virtual int open(const std::string& host, std::uint16_t port, UpdateSocketEvents& events) = 0;
    virtual SocketResult send(const std::uint8_t* data, std::size_t length) = 0;
    virtual SocketResult receive(std::uint8_t* data, std::size_t capacity) = 0;
    virtual void close() = 0;
};

}  // namespace quorvel
