#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "OrviaKit/SocketReply.hpp"

namespace orvia {

/// The local socket server: one request line and one reply line per connection.
/// It knows nothing of the messages or of who may connect: the handler gets
/// the request line (without its newline), the peer's effective uid and the
/// reply, and decides whether and when to answer.
class UnixSocketServer {
public:
    /// Called on a short-lived reader thread. It may return before answering
    /// and hand `reply` to any other thread.
    using Handler = std::function<void(std::string line, uint32_t uid, SocketReply reply)>;

    /// Connections whose request is still being read at once; more are closed unanswered.
    static constexpr int maxReading = 64;
    /// Bounds every read and write of a served connection.
    static constexpr double ioTimeout = 10;

    /// Stores the arguments; touches nothing on disk yet. `mode` is given to
    /// the socket file exactly, whatever the umask.
    UnixSocketServer(std::string path, uint16_t mode, Handler handler);
    UnixSocketServer(const UnixSocketServer&) = delete;
    UnixSocketServer& operator=(const UnixSocketServer&) = delete;
    /// Closes the listening socket, since its accept thread cannot outlive the
    /// server; the socket file stays, as only `stop()` removes it.
    ~UnixSocketServer();

    /// Replaces any file at `path` with the socket, gives it `mode`, listens
    /// and starts the accept thread. Throws `SocketError`; after a failure the
    /// socket stays open until `stop()`.
    void start();

    /// Stops accepting, waits for the accept thread, closes the listening
    /// socket and removes the socket file. Connections already accepted are
    /// still answered by their own replies.
    void stop();

    const std::string& path() const { return path_; }
    uint16_t mode() const { return mode_; }
    /// The listening descriptor; -1 when not listening.
    int fd() const { return fd_; }

private:
    /// Wakes and joins the accept thread, then closes the listening socket.
    void closeListening();

    std::string path_;
    uint16_t mode_;
    std::shared_ptr<const Handler> handler_;
    int fd_ = -1;
    std::shared_ptr<std::atomic<int>> reading_;
    std::thread acceptThread_;
};

} // namespace orvia
