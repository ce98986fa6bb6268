#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvia::testing {

/// One request as the fake server received it.
struct FakeRequest {
    std::string method;
    /// The path without the query.
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;
    std::string body;
};

/// What the fake server answers; it can also misbehave.
struct FakeResponse {
    enum class Kind {
        normal,
        /// Close the connection without a byte of answer.
        closeConnection,
        /// Promise more body than is sent, then close.
        truncatedBody,
    };
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    Kind kind = Kind::normal;
};

/// A small HTTP/1.1 server on 127.0.0.1 with a thread per connection and one
/// exchange per connection. The handler may block (a long poll); it must
/// return once the owner asks it to, before the server is destroyed.
class FakeHTTPServer {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    explicit FakeHTTPServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error("socket failed");
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0)
            throw std::runtime_error("bind or listen failed");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    FakeHTTPServer(const FakeHTTPServer&) = delete;
    FakeHTTPServer& operator=(const FakeHTTPServer&) = delete;

    ~FakeHTTPServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        {
            std::lock_guard lock(mutex_);
            for (int connection : open_) ::shutdown(connection, SHUT_RDWR);
        }
        for (auto& worker : workers_) worker.join();
    }

    /// "http://127.0.0.1:<port>".
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void acceptLoop() {
        while (!stopping_) {
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (stopping_) return;
                continue;
            }
            std::lock_guard lock(mutex_);
            open_.insert(connection);
            workers_.emplace_back([this, connection] { serve(connection); });
        }
    }

    static bool readRequest(int connection, FakeRequest& request) {
        timeval limit{5, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string data;
        char buffer[8192];
        std::size_t headerEnd;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t lineEnd = data.find("\r\n");
        std::string line = data.substr(0, lineEnd);
        std::size_t space = line.find(' ');
        std::size_t space2 = line.find(' ', space + 1);
        request.method = line.substr(0, space);
        std::string target = line.substr(space + 1, space2 - space - 1);
        std::size_t question = target.find('?');
        request.path = target.substr(0, question);
        if (question != std::string::npos) request.query = target.substr(question + 1);
        std::size_t at = lineEnd + 2;
        while (at < headerEnd) {
            std::size_t end = data.find("\r\n", at);
            std::string header = data.substr(at, end - at);
            std::size_t colon = header.find(':');
            if (colon != std::string::npos) {
                std::string name = header.substr(0, colon);
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::string value = header.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                request.headers[name] = value;
            }
            at = end + 2;
        }
        std::size_t length = 0;
        if (auto found = request.headers.find("content-length"); found != request.headers.end())
            length = std::stoul(found->second);
        request.body = data.substr(headerEnd + 4);
        while (request.body.size() < length) {
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            request.body.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    void serve(int connection) {
        FakeRequest request;
        if (readRequest(connection, request)) {
            FakeResponse response = handler_(request);
            if (response.kind != FakeResponse::Kind::closeConnection) {
                std::size_t promised =
                    response.body.size() + (response.kind == FakeResponse::Kind::truncatedBody ? 100 : 0);
                std::string text = "HTTP/1.1 " + std::to_string(response.status) + " Fake\r\nContent-Type: " +
                                   response.contentType + "\r\nContent-Length: " + std::to_string(promised) +
                                   "\r\nConnection: close\r\n\r\n" + response.body;
                std::size_t sent = 0;
                while (sent < text.size()) {
                    ssize_t wrote = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
                    if (wrote <= 0) break;
                    sent += static_cast<std::size_t>(wrote);
                }
            }
        }
        std::lock_guard lock(mutex_);
        open_.erase(connection);
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::set<int> open_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

} // namespace orvia::testing
