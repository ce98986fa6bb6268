#pragma once

#include <poll.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaKit/SocketHangUp.hpp"

namespace orvia {

/// The server thread's watch over connections whose request was handed on
/// and whose reply has not gone out yet: a peer that hangs up meanwhile is
/// told to the reply's `SocketHangUp`. Each watched connection is a
/// duplicate descriptor of its own, so the reply may close the original on
/// any thread; the reply shuts the connection down when it is sent or
/// dropped, which ends the watch at the next poll.
class HangUpWatch {
public:
    /// Starts watching `connection`; null when it cannot be duplicated (out
    /// of descriptors), and the reply then goes unwatched.
    std::shared_ptr<SocketHangUp> watch(int connection);

    /// Adds one entry per watched connection to `polled`. Only a full hang-up
    /// (POLLHUP) counts: a peer that merely shut its sending side after the
    /// request still reads the reply.
    void addTo(std::vector<pollfd>& polled) const;

    /// Takes in what `poll` said of the entries `addTo` added at `first`:
    /// tells hang-ups, ends the watch of connections that were answered.
    void update(const std::vector<pollfd>& polled, std::size_t first);

    /// How many connections are watched: handed on and not yet closed.
    std::size_t size() const noexcept { return watched_.size(); }

private:
    struct Watched {
        FileDescriptor connection;
        std::shared_ptr<SocketHangUp> hangUp;
    };
    std::vector<Watched> watched_;
};

} // namespace orvia
