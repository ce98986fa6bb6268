#pragma once

#include <string>

#include "OrviaCore/Expected.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/DaemonResponse.hpp"
#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/SocketError.hpp"

namespace orvia {

/// The client of the per-user service. Holds no connection: each call opens
/// and closes its own, and nothing is retried.
struct DaemonClient {
    /// Time-outs of the calls that choose their own.
    static constexpr double statusTimeout = 5;
    static constexpr double pingTimeout = 1;

    std::string socketPath;
    /// Tried when nothing that is ours listens at `socketPath` (the request
    /// is not sent then): the state folder's `OrviaPaths::daemonSocketLink`,
    /// where the service is found whatever runtime folder it started with.
    /// Empty: none.
    std::string fallbackPath{};
    /// Judges the socket's folders; each exchange reads each folder once,
    /// and not again when the rule already remembers them (a hook that has
    /// just found its folders with it).
    TrustRule rule{};

    explicit DaemonClient(std::string socketPath, std::string fallbackPath = {})
        : socketPath(std::move(socketPath)), fallbackPath(std::move(fallbackPath)) {}
    /// The user's service as the folders of `dirs` lead to it; nothing is created.
    explicit DaemonClient(const OrviaPaths::UserDirs& dirs = OrviaPaths::UserDirs::current(), TrustRule rule = TrustRule())
        : DaemonClient(OrviaPaths::daemonSocketPath(dirs), OrviaPaths::daemonSocketLink(dirs)) {
        this->rule = std::move(rule);
    }

    /// One exchange; `timeout` bounds each single read and write. An "error"
    /// reply is returned like any other. Throws `SocketError` for the
    /// transport and `JSONError` for a reply that does not decode.
    DaemonResponse send(const DaemonRequest& request, double timeout) const;

    /// `send` with the transport's failures as values (no service, a closed
    /// or silent connection), thrown nowhere; only a reply that does not
    /// decode still throws `JSONError`.
    Expected<DaemonResponse, SocketError::Reason> trySend(const DaemonRequest& request, double timeout) const;

    /// The service's status record. An error reply throws
    /// `ClientError::remote` with its message, any other reply
    /// `ClientError::unexpectedReply`; transport and decoding errors pass
    /// through.
    DaemonStatus status() const;

    /// Whether a service answers a ping with ok; every failure gives false.
    bool isRunning() const;
};

} // namespace orvia
