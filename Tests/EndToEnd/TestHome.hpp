#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

#include "OrviaKit/OrviaPaths.hpp"

namespace orvia::testing {

/// A fresh home folder under /tmp for one program run, removed afterwards.
/// Kept short: the service socket inside it must stay within 103 bytes.
class TestHome {
public:
    explicit TestHome(const std::string& suffix = "") {
        std::string pattern = "/tmp/orvia-e2e-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        path_ = root_;
        if (!suffix.empty()) {
            path_ = root_ / suffix;
            std::filesystem::create_directories(path_);
        }
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;
    ~TestHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

    /// The environment a program gets: this HOME, the XDG folders inside it
    /// (so no program reaches the user's real ones, nor the live service's
    /// socket in /run/user) and a plain PATH, nothing else.
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> environment = OrviaPaths::UserDirs::inside(path_).environment();
        environment["PATH"] = "/usr/bin:/bin";
        for (const auto& [key, value] : extra) environment[key] = value;
        return environment;
    }

    /// Writes `text` to `relative`, creating its folders.
    std::filesystem::path write(const std::string& relative, const std::string& text) const {
        auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

private:
    std::filesystem::path root_;
    std::filesystem::path path_;
};

/// The whole content of a file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace orvia::testing
