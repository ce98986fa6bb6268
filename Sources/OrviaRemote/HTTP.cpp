#include "OrviaRemote/HTTP.hpp"

#include <algorithm>
#include <memory>

#include <curl/curl.h>

namespace orvia::HTTP {

namespace {

constexpr std::size_t maximumBody = 16 * 1024 * 1024;
constexpr TimeInterval maximumConnectTime = 10;

struct Body {
    std::string data;
    bool overflowed = false;
};

size_t appendBody(char* bytes, size_t size, size_t count, void* context) {
    auto* body = static_cast<Body*>(context);
    size_t length = size * count;
    if (body->data.size() + length > maximumBody) {
        body->overflowed = true;
        return 0; // makes curl stop with a write error
    }
    body->data.append(bytes, length);
    return length;
}

long milliseconds(TimeInterval seconds) {
    // 0 would mean "no time-out" to curl; every request has one.
    if (!(seconds > 0.001)) return 1;
    return static_cast<long>(std::min(seconds, 86400.0) * 1000);
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

Request jsonRequest(std::string url, const Json& body, TimeInterval timeout) {
    Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = OrviaJSON::encode(body, false);
    request.timeout = timeout;
    return request;
}

std::optional<Json> jsonBody(std::string_view text) {
    try {
        return OrviaJSON::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Result send(const Request& request) try {
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return TransportError{"cannot create an HTTP request"};
    CURL* curl = handle.get();

    // Verbose output and the error buffer would show the address, which
    // holds the bot token: neither is ever turned on.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(request.timeout));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(std::min(request.timeout, maximumConnectTime)));

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader = [&](const std::string& line) {
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (extended) {
            (void)headers.release();
            headers.reset(extended);
        }
    };
    for (const auto& [name, value] : request.headers) addHeader(name + ": " + value);
    // No "100 continue" round trip before larger bodies.
    addHeader("Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }

    Body body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

    CURLcode code = curl_easy_perform(curl);
    if (body.overflowed) return TransportError{"response too large"};
    if (code != CURLE_OK) return TransportError{curl_easy_strerror(code)};
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return Response{static_cast<int>(status), std::move(body.data)};
} catch (const std::exception&) {
    return TransportError{"cannot make the HTTP request"};
}

void initializeLibrary() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

} // namespace orvia::HTTP
