#include "OrviaKit/SocketError.hpp"

#include <cstring>

namespace orvia {

namespace {

std::string describe(const SocketError::Reason& reason) {
    struct Describe {
        std::string operator()(const SocketError::PathTooLong& e) const { return "socket path too long: " + e.path; }
        std::string operator()(const SocketError::System& e) const {
            char buffer[256];
            // The GNU form: thread-safe, and it may return a static text instead of filling the buffer.
            return e.call + " failed: " + strerror_r(e.code, buffer, sizeof buffer);
        }
        std::string operator()(const SocketError::Closed&) const { return "connection closed before a reply"; }
        std::string operator()(const SocketError::Foreign& e) const {
            return "the socket is served by another user (uid " + std::to_string(e.uid) + ")";
        }
        std::string operator()(const SocketError::Untrusted& e) const { return e.why; }
    };
    return std::visit(Describe{}, reason);
}

} // namespace

SocketError::SocketError(Reason reason) : std::runtime_error(describe(reason)), reason_(std::move(reason)) {}

} // namespace orvia
