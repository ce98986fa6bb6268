#include "OrviaKit/SocketServerLoop.hpp"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <thread>

#include "OrviaKit/DropLargest.hpp"

namespace orvia {

namespace {

/// Accepts per round, so a flood of new connections cannot starve reading.
constexpr int maxAcceptsPerRound = 64;

/// Failures that concern only the connection being accepted (Linux passes a
/// connection's pending network error on through accept): accept the next at once.
bool concernsOneConnection(int error) {
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

} // namespace

SocketServerLoop::SocketServerLoop(int listening, std::shared_ptr<const UnixSocketServer::Handler> handler,
                                   SocketServerLimits limits)
    : listening_(listening), handler_(std::move(handler)), limits_(limits),
      handOff_(std::make_shared<ReplyHandOff>(limits.replyWrite, limits.replyMemory
                                                                    ? limits.replyMemory
                                                                    : ReplyMemory::make(limits.maxPendingReplyBytes))),
      block_(UnixSocketIO::readBlockBytes) {
    if (!limits_.connections) limits_.connections = std::make_shared<ConnectionBound>(ConnectionBound::forThisProcess());
}

void SocketServerLoop::run() {
    // Linux caps thread names at 15 bytes.
    pthread_setname_np(pthread_self(), "orvia.socket.io");
    std::vector<pollfd> polled;
    while (!stopping_.load()) {
        const auto now = Clock::now();
        closeExpired(now);
        const bool accepting = now >= acceptPausedUntil_;
        polled.clear();
        polled.push_back({handOff_->wakeFd(), POLLIN, 0});
        if (accepting) polled.push_back({listening_, POLLIN, 0});
        const std::size_t pendingFirst = polled.size();
        for (const auto& request : pending_) polled.push_back({request.fd(), POLLIN, 0});
        const std::size_t watchedFirst = polled.size();
        waiting_.addTo(polled);
        const std::size_t outgoingFirst = polled.size();
        outgoing_.addTo(polled);

        int ready = ::poll(polled.data(), polled.size(), pollTimeout(now, accepting));
        if (stopping_.load()) break;
        if (ready < 0) {
            // Only a lack of kernel memory makes poll fail here; rest rather than spin.
            if (errno != EINTR) std::this_thread::sleep_for(acceptPause);
            continue;
        }
        if (ready == 0) continue;
        waiting_.update(polled, watchedFirst);
        outgoing_.update(polled, outgoingFirst, Clock::now());
        // Taken after the update: the new replies had no entry in this poll.
        if (polled[0].revents != 0) outgoing_.add(handOff_->take());
        readReady(polled, pendingFirst);
        if (accepting && polled[1].revents != 0) acceptWaiting();
    }
    handOff_->close();
    outgoing_.clear();
    pending_.clear();
}

int SocketServerLoop::pollTimeout(Clock::time_point now, bool accepting) const {
    std::optional<Clock::time_point> wake;
    if (!accepting) wake = acceptPausedUntil_;
    for (const auto& request : pending_)
        if (!wake || request.deadline() < *wake) wake = request.deadline();
    if (auto writing = outgoing_.nextDeadline(); writing && (!wake || *writing < *wake)) wake = writing;
    if (!wake) return -1;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, INT_MAX));
}

void SocketServerLoop::closeExpired(Clock::time_point now) {
    std::erase_if(pending_, [now](const PendingRequest& request) { return request.deadline() <= now; });
    outgoing_.closeExpired(now);
}

void SocketServerLoop::readReady(const std::vector<pollfd>& polled, std::size_t first) {
    std::vector<PendingRequest> complete;
    std::size_t kept = 0;
    for (std::size_t index = 0; index < pending_.size(); ++index) {
        PendingRequest& request = pending_[index];
        auto progress = PendingRequest::Progress::waiting;
        if (polled[first + index].revents != 0) progress = request.readSome(block_, limits_.maxLineBytes);
        if (progress == PendingRequest::Progress::waiting) {
            if (kept != index) pending_[kept] = std::move(request);
            ++kept;
        } else if (progress == PendingRequest::Progress::complete) {
            complete.push_back(std::move(request));
        }
    }
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(kept), pending_.end());
    enforceMemoryBound();
    for (auto& request : complete) answer(std::move(request));
}

void SocketServerLoop::enforceMemoryBound() {
    dropLargestBeyond(pending_, limits_.maxPendingBytes,
                      [](const PendingRequest& request) { return request.bufferedBytes(); });
}

void SocketServerLoop::acceptWaiting() {
    for (int accepted = 0; accepted < maxAcceptsPerRound; ++accepted) {
        UnixSocketIO::FileDescriptor connection(::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.get() < 0) {
            int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            if (concernsOneConnection(error)) continue;
            // Out of descriptors (EMFILE, ENFILE) or memory (ENOBUFS, ENOMEM),
            // or a failure not understood: the waiting connections stay in the
            // backlog until the pause is over; reading goes on meanwhile.
            acceptPausedUntil_ = Clock::now() + acceptPause;
            return;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) continue;
        // A peer the socket does not serve is closed here, so no number of
        // them can crowd out one it does.
        if (limits_.servedUIDs && !limits_.servedUIDs->contains(peer.uid)) continue;
        // The new request is most likely a short one, sent at once (a hook's):
        // a connection idle longest gives way to it.
        if (heldConnections() >= limits_.connections->most() && !makeRoom()) {
            turnAway(std::move(connection));
            continue;
        }
        pending_.emplace_back(std::move(connection), peer.uid, Clock::now() + limits_.requestDeadline);
    }
}

bool SocketServerLoop::makeRoom() {
    auto idlest = std::ranges::min_element(pending_, {}, &PendingRequest::heardAt);
    if (idlest == pending_.end()) return false;
    turnAway(idlest->takeConnection());
    pending_.erase(idlest);
    return true;
}

void SocketServerLoop::turnAway(UnixSocketIO::FileDescriptor connection) {
    limits_.connections->turnedAway();
    // What the peer sent so far is read and dropped: a socket closed with
    // unread bytes ends the peer's read with an error. A few blocks at most,
    // so a peer that keeps sending cannot hold the thread.
    for (int read = 0; read < 4 && ::recv(connection.get(), block_.data(), block_.size(), MSG_DONTWAIT) > 0; ++read) {
    }
    if (!limits_.busyReply.empty()) {
        const std::string line = limits_.busyReply + '\n';
        // Whatever fits at once; a new connection's buffer takes a short line.
        (void)::send(connection.get(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    UnixSocketIO::shutDownAndClose(connection);
}

void SocketServerLoop::answer(PendingRequest request) {
    const uint32_t uid = request.uid();
    std::string line = request.takeLine();
    auto connection = request.takeConnection();
    auto hangUp = waiting_.watch(connection.get());
    SocketReply reply(connection.release(), std::move(hangUp), handOff_);
    try {
        (*handler_)(std::move(line), uid, std::move(reply));
    } catch (...) {
        // A handler that throws leaves its connection unanswered; the server's
        // thread must not take the process down with it.
    }
}

} // namespace orvia
