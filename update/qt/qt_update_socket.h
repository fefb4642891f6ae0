#pragma once

#include <QAbstractSocket>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "update/update_socket.h"

class QTcpSocket;

namespace quorvel {

// UpdateSocket over QTcpSocket. Qt's own proxy handling is switched off: the exchange talks to a configured
// proxy itself. Sends are held to a small window of unsent bytes, so "everything sent" means what it means
// for a system socket and not "copied into Qt's buffer".
class QtUpdateSocket final : public UpdateSocket {
  public:
    static constexpr std::int64_t kSendWindow = 64 * 1024;

    QtUpdateSocket();
    ~QtUpdateSocket() override;
    QtUpdateSocket(const QtUpdateSocket&) = delete;
    QtUpdateSocket& operator=(const QtUpdateSocket&) = delete;

    int open(const std::string& host, std::uint16_t port, UpdateSocketEvents& events) override;
    SocketResult send(const std::uint8_t* data, std::size_t length) override;
    SocketResult receive(std::uint8_t* data, std::size_t capacity) override;
    void close() override;

    static int socketError(QAbstractSocket::SocketError error);

  private:
    void deliverReadable();

    QTcpSocket* socket_ = nullptr;
    UpdateSocketEvents* events_ = nullptr;
    bool connected_ = false;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace quorvel
