#include "OrviaAgents/AtomicFile.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrviaAgents/RandomHex.hpp"

namespace orvia::AtomicFile {

namespace fs = std::filesystem;

namespace {

std::system_error failure(int code, const std::string& what, const fs::path& path) {
    return std::system_error(code, std::generic_category(), what + " " + path.string());
}

// Follows symbolic links one hop at a time, so a dangling link still names
// the file it would point to (which a rename then creates).
fs::path resolveLinks(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        auto status = fs::symlink_status(path, error);
        if (error || !fs::is_symlink(status)) return path;
        fs::path target = fs::read_symlink(path);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    throw failure(ELOOP, "too many symbolic links at", path);
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw failure(errno, "cannot write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

} // namespace

void write(const fs::path& path, std::string_view bytes) {
    const fs::path target = resolveLinks(path);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    struct stat old {};
    bool existed = ::stat(target.c_str(), &old) == 0;
    if (!existed && errno != ENOENT) throw failure(errno, "cannot inspect", target);

    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder / ("." + target.filename().string() + ".orvia-" + randomHex(12));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 8)) throw failure(errno, "cannot create", temporary);
    }

    try {
        if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) throw failure(errno, "cannot set the mode of", temporary);
        writeAll(fd, bytes, temporary);
        if (::fsync(fd) != 0) throw failure(errno, "cannot sync", temporary);
        int closed = ::close(fd);
        fd = -1;
        if (closed != 0) throw failure(errno, "cannot close", temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0) throw failure(errno, "cannot replace", target);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }

    // Make the rename itself durable; the file is already whole either way.
    int folderFD = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFD >= 0) {
        ::fsync(folderFD);
        ::close(folderFD);
    }
}

} // namespace orvia::AtomicFile
