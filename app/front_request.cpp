#include "app/front_request.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace quorvel {

namespace {

const QByteArray kRequest = QByteArrayLiteral("front\n");
const QByteArray kAnswer = QByteArrayLiteral("done\n");

}  // namespace

QString frontRequestSocket() {
    // Qt makes sure the runtime directory belongs to the user and admits nobody else.
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return directory.isEmpty() ? QString() : QDir(directory).filePath(QStringLiteral("quorvel-front"));
}

FrontRequestListener::FrontRequestListener(std::function<void()> bringToFront, const QString& socket)
    : bringToFront_(std::move(bringToFront)), server_(new QLocalServer(this)) {
    if (socket.isEmpty())
        return;
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Only one copy runs, so a socket left there is one a copy that ended abruptly did not take away.
    QLocalServer::removeServer(socket);
    server_->listen(socket);
    connect(server_, &QLocalServer::newConnection, this, &FrontRequestListener::accept);
}

FrontRequestListener::~FrontRequestListener() {
    server_->close();
}

bool FrontRequestListener::listening() const {
    return server_->isListening();
}

void FrontRequestListener::accept() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            // The request is one short line; anything longer or else is not one.
            if (peer->bytesAvailable() < kRequest.size())
                return;
            const bool request = peer->read(kRequest.size()) == kRequest;
            if (request && bringToFront_)
                bringToFront_();
            if (request)
                peer->write(kAnswer);
            peer->disconnectFromServer();
        });
    }
}

bool askRunningCopyToFront(const QString& socket, std::chrono::milliseconds timeout) {
    if (socket.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeout);
    QLocalSocket link;
    link.connectToServer(socket);
    if (!link.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    link.write(kRequest);
    if (!link.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    QByteArray answer;
    while (answer.size() < kAnswer.size() &&
           link.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        answer += link.read(kAnswer.size() - answer.size());
    return answer == kAnswer;
}

}  // namespace quorvel
