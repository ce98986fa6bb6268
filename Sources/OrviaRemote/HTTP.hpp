#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"

namespace orvia::HTTP {

/// One request. The address may hold a secret (a bot token), so it never
/// appears in a log line or an error text.
struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    /// The whole exchange, connecting included, ends after this many seconds.
    TimeInterval timeout = 20;
};

struct Response {
    /// 0 when the answer was not an HTTP response.
    int status = 0;
    std::string data{};

    bool operator==(const Response&) const = default;
};

/// Why a request got no response. `description` names the failure only,
/// never the address.
struct TransportError {
    std::string description;
};

using Result = std::variant<Response, TransportError>;

/// A POST of `body` as compact JSON with "Content-Type" "application/json".
Request jsonRequest(std::string url, const Json& body, TimeInterval timeout = 20);

/// The response body as a JSON document, or nothing when it is not one.
std::optional<Json> jsonBody(std::string_view text);

/// Performs the request and blocks until it has completed or failed. Only
/// http and https are spoken, redirects are not followed, and a response
/// body over 16 MiB is a transport error. Never throws.
Result send(const Request& request);

/// Sets up the HTTP library for the whole process. Every program's `main`
/// calls it once, before it starts any thread.
void initializeLibrary();

} // namespace orvia::HTTP
