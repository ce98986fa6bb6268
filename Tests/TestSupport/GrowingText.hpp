#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/Eventually.hpp"

namespace orvia::testing {

/// What another process writes a little at a time, a log file or a pipe,
/// read on until it holds what a test waits for.
class GrowingText {
public:
    /// Answers what came since its last call (empty when nothing did).
    using Source = std::function<std::string()>;

    explicit GrowingText(Source source) : source_(std::move(source)) {}

    /// The file as it grows; a missing file reads as empty.
    static GrowingText file(const std::filesystem::path& path) {
        auto offset = std::make_shared<std::streamoff>(0);
        return GrowingText([path, offset] {
            std::ifstream in(path, std::ios::binary);
            if (!in) return std::string();
            in.seekg(*offset);
            std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            *offset += static_cast<std::streamoff>(more.size());
            return more;
        });
    }

    /// Everything read so far, after reading what has come meanwhile.
    const std::string& text() {
        text_ += source_();
        return text_;
    }

    /// The complete lines read so far.
    std::vector<std::string> lines() {
        std::vector<std::string> all;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);)
            if (!in.eof()) all.push_back(line);
        return all;
    }

    /// Reads on until `holds` is true of the text or `limit` passes.
    bool waitFor(const std::function<bool(const std::string&)>& holds, std::chrono::milliseconds limit = patience) {
        return eventually([&] { return holds(text()); }, limit);
    }

    /// Reads on until the text holds at least `count` complete lines.
    bool waitForLines(std::size_t count, std::chrono::milliseconds limit = patience) {
        return waitFor([&](const std::string& text) { return std::ranges::count(text, '\n') >= std::ptrdiff_t(count); },
                       limit);
    }

    /// Reads on until one complete line satisfies `matches`.
    bool waitForLine(const std::function<bool(const std::string&)>& matches,
                     std::chrono::milliseconds limit = patience) {
        return eventually([&] { return std::ranges::any_of(lines(), matches); }, limit);
    }

    /// Forgets what was read so far: later waits see only what comes next.
    void skip() {
        text();
        text_.clear();
    }

private:
    Source source_;
    std::string text_;
};

} // namespace orvia::testing
