#include "OrviaKit/DaemonClient.hpp"

#include "OrviaKit/ClientError.hpp"
#include "OrviaKit/UnixSocketClient.hpp"

namespace orvia {

namespace {

/// Failures before anything was sent: no socket, nobody listening, a folder
/// or a server that is not ours. Another path may still lead to the service.
bool sentNothing(const SocketError::Reason& reason) {
    if (std::holds_alternative<SocketError::Foreign>(reason) || std::holds_alternative<SocketError::Untrusted>(reason))
        return true;
    const auto* system = std::get_if<SocketError::System>(&reason);
    return system && (system->call == "connect" || system->call == "getsockopt");
}

} // namespace

Expected<DaemonResponse, SocketError::Reason> DaemonClient::trySend(const DaemonRequest& request, double timeout) const {
    const std::string bytes = OrviaJSON::encode(request, false);
    // Both paths mostly share their folders above: each is read once.
    const TrustRule rule = this->rule.remembering();
    auto line = UnixSocketClient::trySend(bytes, socketPath, timeout, rule, DaemonResponse::maxLineBytes);
    if (!line && !fallbackPath.empty() && fallbackPath != socketPath && sentNothing(line.error())) {
        auto other = UnixSocketClient::trySend(bytes, fallbackPath, timeout, rule, DaemonResponse::maxLineBytes);
        // The first path's failure tells more when the second has no service
        // either, unless the second is served by someone else.
        if (other || !sentNothing(other.error()) || std::holds_alternative<SocketError::Foreign>(other.error()))
            line = std::move(other);
    }
    if (!line) return Unexpected(std::move(line.error()));
    return decodedResponse(*line);
}

DaemonResponse DaemonClient::send(const DaemonRequest& request, double timeout) const {
    auto response = trySend(request, timeout);
    if (!response) throw SocketError(std::move(response.error()));
    return std::move(*response);
}

DaemonStatus DaemonClient::status() const {
    auto response = send(DaemonRequest::Status{}, statusTimeout);
    if (auto* status = std::get_if<DaemonResponse::Status>(&response)) return std::move(status->status);
    // Such as a service too busy to build it now.
    if (auto* error = std::get_if<DaemonResponse::Error>(&response)) throw ClientError::remote(error->message);
    throw ClientError::unexpectedReply();
}

bool DaemonClient::isRunning() const {
    try {
        auto response = trySend(DaemonRequest::Ping{}, pingTimeout);
        return response && std::holds_alternative<DaemonResponse::Ok>(*response);
    } catch (...) {
        return false;
    }
}

} // namespace orvia
