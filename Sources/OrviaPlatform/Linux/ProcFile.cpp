#include "OrviaPlatform/Linux/ProcFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "OrviaFiles/FileDescriptor.hpp"

namespace orvia::ProcFile {

std::string entryPath(const std::filesystem::path& root, int32_t pid, std::string_view entry) {
    std::string path = root.native();
    if (!path.empty() && path.back() != '/') path += '/';
    path += "proc/";
    path += std::to_string(pid);
    path += '/';
    path += entry;
    return path;
}

std::optional<std::string> read(const std::string& path) {
    auto bytes = readOrError(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

Expected<std::string, int> readOrError(const std::string& path) {
    FileDescriptor fd;
    do fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    while (fd.get() < 0 && errno == EINTR);
    if (fd.get() < 0) return Unexpected(errno);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0) bytes.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0) return bytes;
        else if (errno != EINTR) return Unexpected(errno);
    }
}

std::optional<std::string> readLink(const std::string& path) {
    // No link target is longer than PATH_MAX - 1; a full buffer would mean a cut one.
    char buffer[PATH_MAX];
    ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

} // namespace orvia::ProcFile
