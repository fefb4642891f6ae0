#include "update/qt/qt_update_socket.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <algorithm>

namespace quorvel {

QtUpdateSocket::QtUpdateSocket() = default;

QtUpdateSocket::~QtUpdateSocket() {
    close();
}

int QtUpdateSocket::socketError(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return kSocketConnectionRefused;
        case QAbstractSocket::RemoteHostClosedError:
            return kSocketConnectionReset;
        case QAbstractSocket::HostNotFoundError:
            return kSocketHostNotFound;
        case QAbstractSocket::SocketTimeoutError:
            return kSocketTimedOut;
        case QAbstractSocket::NetworkError:
            return kSocketNetworkUnreachable;
        case QAbstractSocket::SocketAccessError:
            return kSocketAccessDenied;
        case QAbstractSocket::SocketResourceError:
            return kSocketNoBuffers;
        case QAbstractSocket::AddressInUseError:
        case QAbstractSocket::SocketAddressNotAvailableError:
            return kSocketAddressNotAvailable;
        case QAbstractSocket::UnsupportedSocketOperationError:
            return kSocketInvalidArgument;
        default:
            return kSocketConnectionAborted;
    }
}

int QtUpdateSocket::open(const std::string& host, std::uint16_t port, UpdateSocketEvents& events) {
    close();
    // The name is resolved here, before anything is under way, so that a name that does not resolve fails
    // the start instead of being reported later.
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return kSocketHostNotFound;

    events_ = &events;
    connected_ = false;
    socket_ = new QTcpSocket;
    socket_->setProxy(QNetworkProxy::NoProxy);
    QTcpSocket* socket = socket_;
    QObject::connect(socket, &QTcpSocket::connected, socket, [this] {
        connected_ = true;
        events_->onConnected(0);
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this](QAbstractSocket::SocketError error) {
        if (!connected_) {
            events_->onConnected(socketError(error));
        } else if (error == QAbstractSocket::RemoteHostClosedError) {
            events_->onClosed(0);
        } else {
            events_->onReadable(socketError(error));
        }
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { deliverReadable(); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this](qint64) { events_->onWritable(0); });
    // IPv4 first, as a name-to-address lookup of the system's socket layer would give it; a server that
    // listens on IPv4 only must not be missed because the name also has an IPv6 address.
    const QList<QHostAddress> addresses = info.addresses();
    const auto ipv4 = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress& address) {
        return address.protocol() == QAbstractSocket::IPv4Protocol;
    });
    socket->connectToHost(ipv4 != addresses.end() ? *ipv4 : addresses.first(), port);
    return 0;
}

// Qt announces new data once; the connection reads once per event, so the event is repeated while data
// waits and the last one was taken.
void QtUpdateSocket::deliverReadable() {
    QTcpSocket* const socket = socket_;
    for (;;) {
        const std::uint64_t before = bytesRead_;
        events_->onReadable(0);
        if (socket_ != socket || socket->bytesAvailable() <= 0 || bytesRead_ == before)
            return;
    }
}

SocketResult QtUpdateSocket::send(const std::uint8_t* data, std::size_t length) {
    if (!socket_ || !connected_)
        return {0, kSocketNotConnected};
    const qint64 room = kSendWindow - socket_->bytesToWrite();
    if (room <= 0)
        return {0, kSocketWouldBlock};
    const qint64 written = socket_->write(reinterpret_cast<const char*>(data),
                                          std::min<qint64>(room, static_cast<qint64>(length)));
    if (written < 0)
        return {0, socketError(socket_->error())};
    return {static_cast<std::size_t>(written), 0};
}

SocketResult QtUpdateSocket::receive(std::uint8_t* data, std::size_t capacity) {
    if (!socket_)
        return {0, kSocketNotConnected};
    const qint64 read = socket_->read(reinterpret_cast<char*>(data), static_cast<qint64>(capacity));
    if (read < 0)
        return {0, socketError(socket_->error())};
    if (read == 0)
        return {0, kSocketWouldBlock};
    bytesRead_ += static_cast<std::uint64_t>(read);
    return {static_cast<std::size_t>(read), 0};
}

void QtUpdateSocket::close() {
    if (!socket_)
        return;
    QTcpSocket* const socket = socket_;
    socket_ = nullptr;
    socket->disconnect();
    socket->abort();
    // It may be closed from inside one of its own signals.
    socket->deleteLater();
}

}  // namespace quorvel
