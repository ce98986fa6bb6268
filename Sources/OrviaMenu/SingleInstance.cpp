#include "OrviaMenu/SingleInstance.hpp"

#include <filesystem>
#include <memory>

#include <QLocalSocket>

#include "OrviaKit/OrviaPaths.hpp"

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
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write((message + "\n").toUtf8());
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running instance closes once it has read the line.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen() {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(socketPath_)) return true;
    // Left behind by an instance that ended without closing it: nobody answered handOver.
    QLocalServer::removeServer(socketPath_);
    return server_.listen(socketPath_);
}

} // namespace orvia
