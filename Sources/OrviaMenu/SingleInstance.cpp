#include "OrviaMenu/SingleInstance.hpp"

#include <filesystem>
#include <memory>

#include <QLocalSocket>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/UnixSocketClient.hpp"

namespace orvia {

namespace {
constexpr int timeoutMs = 2000;
/// A request is one short line; anything longer is not ours.
constexpr qint64 maximumLine = 256;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), socketPath_(std::move(socketPath)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > maximumLine) socket->abort();
                    return;
                }
                const QString line = QString::fromUtf8(socket->readLine(maximumLine)).trimmed();
                socket->disconnectFromServer();
                emit messageReceived(line);
            });
        }
    });
}

QString SingleInstance::defaultSocketPath() {
    const auto dirs = OrviaPaths::UserDirs::current();
    std::filesystem::path folder = dirs.runtimeDir.empty() ? OrviaPaths::supportDir(dirs) : dirs.runtimeDir / "orvia";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
    return QString::fromStdString((folder / "OrviaMenu.sock").string());
}

bool SingleInstance::handOver(const QString& message) const {
    // Through the same client as the service's: the folder and the server's
    // uid are checked before the line goes, so another user's program at
    // this path never gets it. The running instance closes once it has read
    // the line, without a reply.
    auto reply = UnixSocketClient::trySend(message.toStdString(), socketPath_.toStdString(), timeoutMs / 1000.0);
    return reply || std::holds_alternative<SocketError::Closed>(reply.error());
}

bool SingleInstance::listen() {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(socketPath_)) return true;
    // Left behind by an instance that ended without closing it: nobody answered handOver.
    QLocalServer::removeServer(socketPath_);
    return server_.listen(socketPath_);
}

} // namespace orvia
