#include "OrviaKit/UnixSocketServer.hpp"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "OrviaKit/SocketError.hpp"
#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia {

namespace {

using Handler = UnixSocketServer::Handler;

/// Keeps one place among the connections being read until it goes away.
class ReadingSlot {
public:
    explicit ReadingSlot(std::shared_ptr<std::atomic<int>> reading) : reading_(std::move(reading)) {}
    ReadingSlot(const ReadingSlot&) = delete;
    ReadingSlot& operator=(const ReadingSlot&) = delete;
    ~ReadingSlot() { reading_->fetch_sub(1); }

private:
    std::shared_ptr<std::atomic<int>> reading_;
};

void serveConnection(int connection, std::shared_ptr<const Handler> handler, std::shared_ptr<std::atomic<int>> reading) {
    ReadingSlot slot(std::move(reading));
    SocketReply reply(connection);
    pthread_setname_np(pthread_self(), "orvia.socket.io");
    UnixSocketIO::setTimeout(connection, UnixSocketServer::ioTimeout);

    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return;
    auto line = UnixSocketIO::readLine(connection);
    if (!line) return;
    try {
        (*handler)(std::move(*line), peer.uid, std::move(reply));
    } catch (...) {
        // A handler that throws leaves its connection unanswered; the reader
        // thread must not take the process down with it.
    }
}

void acceptConnections(int listening, std::shared_ptr<const Handler> handler, std::shared_ptr<std::atomic<int>> reading) {
    // Linux caps thread names at 15 bytes.
    pthread_setname_np(pthread_self(), "orvia.socket.ac");
    for (;;) {
        int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR) continue;
            return; // stop() shut the socket down
        }
        if (reading->fetch_add(1) >= UnixSocketServer::maxReading) {
            reading->fetch_sub(1);
            ::close(connection);
            continue;
        }
        try {
            std::thread(serveConnection, connection, handler, reading).detach();
        } catch (...) {
            reading->fetch_sub(1);
            ::close(connection);
        }
    }
}

} // namespace

UnixSocketServer::UnixSocketServer(std::string path, uint16_t mode, Handler handler)
    : path_(std::move(path)), mode_(mode), handler_(std::make_shared<const Handler>(std::move(handler))),
      reading_(std::make_shared<std::atomic<int>>(0)) {}

UnixSocketServer::~UnixSocketServer() { closeListening(); }

void UnixSocketServer::start() {
    closeListening(); // a second start must not abandon a running accept thread
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw SocketError::system("socket", errno);
    sockaddr_un address = UnixSocketIO::socketAddress(path_);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw SocketError::system("bind", errno);
    // Before listening, so no peer connects while the file has the umask's permissions.
    ::chmod(path_.c_str(), mode_);
    if (::listen(fd_, 64) != 0) throw SocketError::system("listen", errno);
    acceptThread_ = std::thread(acceptConnections, fd_, handler_, reading_);
}

void UnixSocketServer::stop() {
    closeListening();
    ::unlink(path_.c_str());
}

void UnixSocketServer::closeListening() {
    // close() alone does not wake a blocked accept() on Linux; shutdown() does.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

} // namespace orvia
