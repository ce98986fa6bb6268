/*
 * Runs HTTP::send against a local FakeHTTPServer whose handler sees each request and returns a
 * scripted reply. A send yields a Result holding either a Response or a TransportError, and the
 * two helpers below pull out each side. The tests cover a JSON POST, a bodiless GET, redirects
 * left unfollowed, failures returned as values whose text leaves out the address, and a time limit
 * over the whole exchange.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "OrviaRemote/HTTP.hpp"
#include "OrviaRemoteTests/FakeHTTPServer.hpp"
#include "TestSupport/Eventually.hpp"

namespace orvia {
namespace {

using testing::FakeHTTPServer;
using testing::FakeRequest;
using testing::FakeResponse;

// Null when the result holds a transport error, so it serves both as the success check and as the
// accessor.
const HTTP::Response* response(const HTTP::Result& result) {
    return std::get_if<HTTP::Response>(&result);
}
// Empty for a Response, so streaming it after a passing assertion adds nothing.
std::string errorText(const HTTP::Result& result) {
    const auto* error = std::get_if<HTTP::TransportError>(&result);
    return error ? error->description : "";
}

TEST(HTTP, PostsJSONAndReturnsStatusAndBody) {
    FakeRequest seen;
    FakeHTTPServer server([&](const FakeRequest& request) {
        seen = request;
        return FakeResponse{201, R"({"ok":true})"};
    });
    // The non-ASCII value checks that the JSON body survives encoding; the server reports the
    // query apart from the path.
    auto result = HTTP::send(HTTP::jsonRequest(server.base() + "/path?a=1", Json{{"n", 5}, {"t", "é"}}));
    ASSERT_TRUE(response(result)) << errorText(result);
    EXPECT_EQ(response(result)->status, 201);
    EXPECT_EQ(response(result)->data, R"({"ok":true})");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/path");
    EXPECT_EQ(seen.query, "a=1");
    EXPECT_EQ(seen.headers["content-type"], "application/json");
    // Compared as parsed JSON, so key order and escaping in the sent text do not matter.
    EXPECT_EQ(Json::parse(seen.body), (Json{{"n", 5}, {"t", "é"}}));
}

TEST(HTTP, GetSendsNoBodyAndAnEmptyAnswerIsAnEmptyBody) {
    FakeRequest seen;
    FakeHTTPServer server([&](const FakeRequest& request) {
        seen = request;
        return FakeResponse{404, ""};
    });
    HTTP::Request request;
    request.url = server.base() + "/x";
    auto result = HTTP::send(request);
    ASSERT_TRUE(response(result));
    EXPECT_EQ(response(result)->status, 404);
    // A 404 with nothing in it is still a Response with empty data, not a transport error.
    EXPECT_EQ(response(result)->data, "");
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.body, "");
}

TEST(HTTP, RedirectsAreNotFollowed) {
    int calls = 0;
    FakeHTTPServer server([&](const FakeRequest&) {
        ++calls;
        return FakeResponse{302, ""};
    });
    auto result = HTTP::send(HTTP::jsonRequest(server.base() + "/x", Json::object()));
    ASSERT_TRUE(response(result));
    EXPECT_EQ(response(result)->status, 302);
    // One call shows the client asked once and handed the 302 back as it came.
    EXPECT_EQ(calls, 1);
}

TEST(HTTP, FailuresAreValuesWhoseTextNeverShowsTheAddress) {
    FakeHTTPServer server([](const FakeRequest& request) {
        if (request.path == "/close") return FakeResponse{0, "", "", FakeResponse::Kind::closeConnection};
        return FakeResponse{200, "{\"partial", "application/json", FakeResponse::Kind::truncatedBody};
    });
    int closedPort;
    {
        FakeHTTPServer gone([](const FakeRequest&) { return FakeResponse{}; });
        // Once this block ends the server is gone, leaving a port, read after the last colon of
        // its base address, where nothing answers.
        closedPort = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
    }
    const std::string secret = "/bot123456:SECRET-token-value/getMe";
    // Six ways to fail: a dropped connection, a cut body, a closed port, two non-HTTP schemes and
    // a host with a space.
    for (const std::string& url : std::vector<std::string>{server.base() + "/close", server.base() + "/truncated",
                                   "http://127.0.0.1:" + std::to_string(closedPort) + secret,
                                   std::string("file:///etc/hostname"), "ftp://127.0.0.1" + secret, "http://exa mple" + secret}) {
        auto result = HTTP::send(HTTP::jsonRequest(url, Json::object(), 5));
        SCOPED_TRACE(url);
        ASSERT_FALSE(response(result));
        EXPECT_FALSE(errorText(result).empty());
        // Neither the marked path segment nor the host may show up, so the text can be logged as
        // it is.
        EXPECT_EQ(errorText(result).find("SECRET"), std::string::npos);
        EXPECT_EQ(errorText(result).find("127.0.0.1"), std::string::npos);
    }
}

TEST(HTTP, TheTimeOutCoversTheWholeExchange) {
    // The server answers only once the test is over: far later than the limit.
    std::promise<void> over;
    // The shared future lets the copied handler wait until set_value or until testing::patience
    // runs out.
    FakeHTTPServer server([later = over.get_future().share()](const FakeRequest&) {
        later.wait_for(testing::patience);
        return FakeResponse{200, "late"};
    });
    auto started = std::chrono::steady_clock::now();
    auto result = HTTP::send(HTTP::jsonRequest(server.base() + "/slow", Json::object(), 0.2));
    const auto took = std::chrono::steady_clock::now() - started;
    // Set only after timing, so the handler is freed and the server can stop without waiting out
    // the patience.
    over.set_value();
    EXPECT_FALSE(response(result));
    // Five seconds is loose against the 0.2 s limit yet far below how long the handler would hold
    // the answer.
    EXPECT_LT(took, std::chrono::seconds(5));
}

} // namespace
} // namespace orvia
