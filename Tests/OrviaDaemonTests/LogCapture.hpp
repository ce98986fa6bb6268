#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "OrviaDaemon/Log.hpp"

namespace orvia::testing {

/// Collects the service's log lines for one scope, without their stamps.
class LogCapture {
public:
    LogCapture() {
        Log::setSink([this](std::string_view line) {
            std::lock_guard guard(lock_);
            // "2026-03-01T14:05:09Z " is 21 bytes; the line feed goes too.
            std::string text(line.size() > 21 ? line.substr(21) : line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            lines_.push_back(std::move(text));
        });
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() { Log::setSink(nullptr); }

    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }

    bool contains(const std::string& line) const {
        for (const auto& each : lines())
            if (each == line) return true;
        return false;
    }

    void clear() {
        std::lock_guard guard(lock_);
        lines_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace orvia::testing
