#include "OrviaKit/SocketReply.hpp"

#include <string>
#include <utility>

namespace orvia {

void SocketReply::send(std::string_view message) {
    UnixSocketIO::FileDescriptor connection = std::move(connection_);
    if (connection.get() < 0) return;
    std::string line(message);
    line.push_back('\n');
    // The outcome is not examined: a client that gave up is simply not answered.
    UnixSocketIO::writeAllWithin(connection.get(), line, writeLimit_);
}

} // namespace orvia
