/*
 * Reads a whole file with POSIX open and read, retrying calls that a signal interrupted, and
 * reports failures as std::system_error carrying errno and the path. read and readIfPresent share
 * one routine and differ only in whether a missing file is an error.
 */
#include "OrviaAgents/FileText.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace orvia::FileText {

namespace {

std::system_error failure(int code, const std::string& what, const std::filesystem::path& path) {
    // The message reads, for example, "cannot open /path/file", with errno mapped through the
    // generic category.
    return std::system_error(code, std::generic_category(), what + " " + path.string());
}

// Nothing when no file is there (ENOENT, or ENOTDIR for a path that runs
// through a plain file); throws for every other failure.
std::optional<std::string> readAll(const std::filesystem::path& path, bool missingIsError) {
    int fd;
    // O_CLOEXEC keeps the descriptor from passing into child processes started while it is open.
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // errno is saved first, before any later call can overwrite it.
        int code = errno;
        if ((code == ENOENT || code == ENOTDIR) && !missingIsError) return std::nullopt;
        throw failure(code, "cannot open", path);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            throw failure(code, "cannot read", path);
        }
        // A read of 0 bytes marks end of file; the file is gathered in 64 KiB chunks until then.
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return bytes;
}

} // namespace

std::string read(const std::filesystem::path& path) {
    // With missingIsError set, readAll throws rather than returning nothing, so the optional holds
    // a value here.
    return *readAll(path, true);
}

std::optional<std::string> readIfPresent(const std::filesystem::path& path) {
    return readAll(path, false);
}

} // namespace orvia::FileText
