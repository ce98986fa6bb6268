#pragma once

// Helpers shared by the agent tests: a throw-away home folder and small
// file utilities.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "OrviaAgents/HookInput.hpp"
#include "OrviaCore/ISODate.hpp"

namespace orvia::testsupport {

namespace fs = std::filesystem;

/// A fresh, empty folder standing in for the user's home; removed afterwards.
class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern = (fs::temp_directory_path() / "orvia-agents-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryHome() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& relative) const { return path_ / relative; }

private:
    fs::path path_;
};

inline void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

/// The file's bytes, or nothing when it cannot be opened.
inline std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || fs::is_directory(path)) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline mode_t permissionBits(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

inline Date fixedNow() {
    return *parseISODate("2026-03-01T10:00:00Z");
}

inline HookInput hookInput(std::string payload, std::map<std::string, std::string> environment = {},
                           std::optional<int32_t> agentPID = std::nullopt) {
    return HookInput{std::move(payload), std::move(environment), fixedNow(), agentPID};
}

} // namespace orvia::testsupport
