#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

namespace orvia {

/// A failure of the local socket transport. `what()` is the description text.
class SocketError : public std::runtime_error {
public:
    /// The path does not fit the socket address (more than 103 bytes).
    struct PathTooLong {
        std::string path;
        bool operator==(const PathTooLong&) const = default;
    };
    /// A C library call failed with `code` (an errno value).
    struct System {
        std::string call;
        int32_t code = 0;
        bool operator==(const System&) const = default;
    };
    /// The peer closed, or went silent, before a whole reply arrived.
    struct Closed {
        bool operator==(const Closed&) const = default;
    };
    /// The process serving the socket is neither this user nor root: nothing
    /// was sent to it.
    struct Foreign {
        uint32_t uid = 0;
        bool operator==(const Foreign&) const = default;
    };
    /// The folder holding the socket is not the user's own (`why` says how),
    /// or is not there: nothing was connected to.
    struct Untrusted {
        std::string why;
        bool operator==(const Untrusted&) const = default;
    };
    using Reason = std::variant<PathTooLong, System, Closed, Foreign, Untrusted>;

    explicit SocketError(Reason reason);

    static SocketError pathTooLong(std::string path) { return SocketError(PathTooLong{std::move(path)}); }
    static SocketError system(std::string call, int32_t code) { return SocketError(System{std::move(call), code}); }
    static SocketError closed() { return SocketError(Closed{}); }
    static SocketError foreign(uint32_t uid) { return SocketError(Foreign{uid}); }

    const Reason& reason() const noexcept { return reason_; }
    std::string description() const { return what(); }

    bool operator==(const SocketError& other) const { return reason_ == other.reason_; }

private:
    Reason reason_;
};

} // namespace orvia
