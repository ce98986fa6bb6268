#pragma once

#include <filesystem>
#include <string>

#include "OrviaKit/HelperRequest.hpp"
#include "OrviaKit/HelperStatus.hpp"
#include "OrviaKit/OrviaPaths.hpp"

namespace orvia {

/// The service's client of the root helper. Holds no connection: each call
/// opens and closes its own, and nothing is retried.
struct HelperClient {
    std::string socketPath;

    explicit HelperClient(std::string socketPath = std::string(OrviaPaths::helperSocket))
        : socketPath(std::move(socketPath)) {}

    /// One exchange; `timeout` bounds each single read and write. Returns the
    /// status of an "ok" reply. Throws `ClientError::remote` with the helper's
    /// message for an "error" reply, `SocketError` for the transport and
    /// `JSONError` for a reply that does not decode.
    HelperStatus send(const HelperRequest& request, double timeout) const;

    /// Whether the helper counts as installed: its service description exists
    /// at `unitFile`, unless `ORVIA_NO_HELPER` is exactly "1". The socket is not
    /// consulted.
    bool isInstalled(const std::filesystem::path& unitFile = std::string(OrviaPaths::helperUnitFile)) const;
};

} // namespace orvia
