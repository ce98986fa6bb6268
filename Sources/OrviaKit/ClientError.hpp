#pragma once

#include <stdexcept>
#include <string>
#include <variant>

namespace orvia {

/// What the clients add to the failures of the transport and of decoding.
/// `what()` is the description text.
class ClientError : public std::runtime_error {
public:
    /// The helper refused the request; the description is its message.
    struct Remote {
        std::string message;
        bool operator==(const Remote&) const = default;
    };
    /// The service answered a status request with something else.
    struct UnexpectedReply {
        bool operator==(const UnexpectedReply&) const = default;
    };
    using Reason = std::variant<Remote, UnexpectedReply>;

    explicit ClientError(Reason reason);

    static ClientError remote(std::string message) { return ClientError(Remote{std::move(message)}); }
    static ClientError unexpectedReply() { return ClientError(UnexpectedReply{}); }

    const Reason& reason() const noexcept { return reason_; }
    std::string description() const { return what(); }

    bool operator==(const ClientError& other) const { return reason_ == other.reason_; }

private:
    Reason reason_;
};

} // namespace orvia
