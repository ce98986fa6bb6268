#include "OrviaKit/UnixSocketServer.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "OrviaKit/SocketError.hpp"
#include "OrviaKit/SocketServerLoop.hpp"

namespace orvia {

UnixSocketServer::UnixSocketServer(std::string path, uint16_t mode, Handler handler, SocketServerLimits limits)
    : path_(std::move(path)), mode_(mode), handler_(std::make_shared<const Handler>(std::move(handler))),
      limits_(limits) {}

UnixSocketServer::~UnixSocketServer() { closeListening(); }

void UnixSocketServer::start() {
    closeListening(); // a second start must not abandon a running thread
    ::unlink(path_.c_str());
    // Non-blocking: the server's thread accepts only what poll reports, and
    // a connection that went away meanwhile must not block it.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw SocketError::system("socket", errno);
    auto address = UnixSocketIO::socketAddress(path_);
    if (!address) throw SocketError::pathTooLong(path_);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        throw SocketError::system("bind", errno);
    // Before listening, so no peer connects while the file has the umask's permissions.
    ::chmod(path_.c_str(), mode_);
    if (::listen(fd_, 64) != 0) throw SocketError::system("listen", errno);
    loop_ = std::make_unique<SocketServerLoop>(fd_, handler_, limits_);
    thread_ = std::thread([loop = loop_.get()] { loop->run(); });
}

void UnixSocketServer::stop() {
    closeListening();
    ::unlink(path_.c_str());
}

void UnixSocketServer::closeListening() {
    if (loop_) loop_->requestStop();
    // Shutting the socket down wakes the thread's poll; close() alone would not.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    loop_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

} // namespace orvia
