#include "OrviaKit/DaemonClient.hpp"

#include "OrviaKit/ClientError.hpp"
#include "OrviaKit/UnixSocketClient.hpp"

namespace orvia {

DaemonResponse DaemonClient::send(const DaemonRequest& request, double timeout) const {
    std::string line = UnixSocketClient::send(OrviaJSON::encode(request, false), socketPath, timeout);
    return OrviaJSON::decode<DaemonResponse>(line);
}

DaemonStatus DaemonClient::status() const {
    auto response = send(DaemonRequest::Status{}, statusTimeout);
    if (auto* status = std::get_if<DaemonResponse::Status>(&response)) return std::move(status->status);
    throw ClientError::unexpectedReply();
}

bool DaemonClient::isRunning() const {
    try {
        return std::holds_alternative<DaemonResponse::Ok>(send(DaemonRequest::Ping{}, pingTimeout));
    } catch (...) {
        return false;
    }
}

} // namespace orvia
