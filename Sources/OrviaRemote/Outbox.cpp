#include "OrviaRemote/Outbox.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

// Telegram says how long to wait after 429 in "parameters" → "retry_after".
std::optional<TimeInterval> retryAfter(const HTTP::Response& response) {
    auto parsed = HTTP::jsonBody(response.data);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& body = *parsed;
    auto parameters = body.find("parameters");
    if (parameters == body.end() || !parameters->is_object()) return std::nullopt;
    auto seconds = parameters->find("retry_after");
    if (seconds == parameters->end() || !seconds->is_number()) return std::nullopt;
    return seconds->get<double>();
}

} // namespace

std::shared_ptr<Outbox> Outbox::shared() {
    static auto* outbox = new std::shared_ptr<Outbox>(make());
    return *outbox;
}

std::shared_ptr<Outbox> Outbox::make() {
    return make(Options{});
}

std::shared_ptr<Outbox> Outbox::make(Options options) {
    return std::make_shared<Outbox>(std::move(options));
}

Outbox::Outbox(Options options) : log_(std::move(options.log)), pause_(std::move(options.pause)) {}

void Outbox::post(std::string label, int attempts, Attempt send) {
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    attempts = std::max(attempts, 1);
    try {
        std::thread([self = shared_from_this(), label, attempts, send = std::move(send)] {
            try {
                self->run(label, attempts, send);
            } catch (...) {
            }
            self->leave();
        }).detach();
    } catch (...) {
        log(label + ": cannot start a sender");
        leave();
    }
}

void Outbox::run(const std::string& label, int attempts, const Attempt& send) {
    const std::string of = "/" + std::to_string(attempts);
    for (int n = 1; n <= attempts; ++n) {
        if (!cleared()) {
            // The attempt named, so that a dropped retry is told from a first try.
            log(label + ": attempt " + std::to_string(n) + of + " dropped, its settings are refused");
            return;
        }
        TimeInterval wait = retryPause;
        HTTP::Result result;
        try {
            result = send();
        } catch (...) {
            result = HTTP::TransportError{"unexpected failure"};
        }
        if (auto* error = std::get_if<HTTP::TransportError>(&result)) {
            log(label + ": " + error->description + ", attempt " + std::to_string(n) + of);
        } else {
            const auto& response = std::get<HTTP::Response>(result);
            int status = response.status;
            if (status >= 200 && status <= 299) {
                log(label + ": sent");
                return;
            }
            if (status == 429 || status < 400 || status > 499) {
                log(label + ": HTTP " + std::to_string(status) + ", attempt " + std::to_string(n) + of);
                if (status == 429)
                    if (auto asked = retryAfter(response))
                        wait = std::clamp(*asked, retryPause, longestRetryAfter);
            } else {
                log(label + ": rejected (HTTP " + std::to_string(status) +
                    "): " + UnicodeText::validUTF8(std::string_view(response.data).substr(0, 200)));
                return;
            }
        }
        if (n < attempts) pause_(wait);
    }
}

void Outbox::leave() {
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) idle_.notify_all();
}

bool Outbox::flush(TimeInterval timeout) {
    std::unique_lock lock(mutex_);
    auto limit = std::chrono::duration<double>(timeout > 0 ? std::min(timeout, 86400.0 * 365) : 0.0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
    return idle_.wait_until(lock, deadline, [this] { return pending_ == 0; });
}

void Outbox::setLog(Log log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

void Outbox::setClearance(Clearance clearance) {
    std::lock_guard lock(mutex_);
    clearance_ = std::move(clearance);
}

bool Outbox::cleared() const {
    Clearance clearance;
    {
        std::lock_guard lock(mutex_);
        clearance = clearance_;
    }
    // A clearance that cannot answer clears nothing.
    try {
        return !clearance || clearance();
    } catch (...) {
        return false;
    }
}

void Outbox::log(const std::string& line) const {
    Log log;
    {
        std::lock_guard lock(mutex_);
        log = log_;
    }
    try {
        if (log) log(line);
    } catch (...) {
    }
}

void Outbox::writeToStandardOutput(const std::string& line) {
    std::string text = line + "\n";
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Outbox::sleepFor(TimeInterval seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace orvia
