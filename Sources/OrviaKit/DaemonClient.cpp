#include "OrviaKit/DaemonClient.hpp"

#include "OrviaKit/ClientError.hpp"
#include "OrviaKit/UnixSocketClient.hpp"

namespace orvia {

Expected<DaemonResponse, SocketError::Reason> DaemonClient::trySend(const DaemonRequest& request, double timeout) const {
    auto line = UnixSocketClient::trySend(OrviaJSON::encode(request, false), socketPath, timeout);
    if (!line) return Unexpected(std::move(line.error()));
    return OrviaJSON::decode<DaemonResponse>(*line);
}

DaemonResponse DaemonClient::send(const DaemonRequest& request, double timeout) const {
    auto response = trySend(request, timeout);
    if (!response) throw SocketError(std::move(response.error()));
    return std::move(*response);
}

DaemonStatus DaemonClient::status() const {
    auto response = send(DaemonRequest::Status{}, statusTimeout);
    if (auto* status = std::get_if<DaemonResponse::Status>(&response)) return std::move(status->status);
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
