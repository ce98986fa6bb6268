#include "OrviaKit/HelperClient.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "OrviaKit/ClientError.hpp"
#include "OrviaKit/HelperResponse.hpp"
#include "OrviaKit/UnixSocketClient.hpp"

namespace orvia {

HelperStatus HelperClient::send(const HelperRequest& request, double timeout) const {
    std::string line = UnixSocketClient::send(OrviaJSON::encode(request, false), socketPath, timeout);
    auto response = OrviaJSON::decode<HelperResponse>(line);
    if (const auto* error = std::get_if<HelperResponse::Error>(&response)) throw ClientError::remote(error->message);
    return std::get<HelperResponse::Ok>(response).status;
}

bool HelperClient::isInstalled(const std::filesystem::path& unitFile) const {
    const char* noHelper = std::getenv("ORVIA_NO_HELPER");
    if (noHelper && std::string_view(noHelper) == "1") return false;
    std::error_code ignored;
    return std::filesystem::exists(unitFile, ignored);
}

} // namespace orvia
