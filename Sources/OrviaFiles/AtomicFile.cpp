#include "OrviaFiles/AtomicFile.hpp"

#include <cerrno>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaFiles/RandomHex.hpp"

namespace orvia::AtomicFile {

namespace fs = std::filesystem;

namespace {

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
    throw fileFailure(ELOOP, "too many symbolic links at", path);
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw fileFailure(errno, "cannot write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// `mode` set: the new file's exact bits. Unset: the old file's bits, or the
// umask's choice for a new file.
void replace(const fs::path& path, std::string_view bytes, std::optional<mode_t> mode, AtLink atLink) {
    const fs::path target = atLink == AtLink::writeThrough ? resolveLinks(path) : path;
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    if (!mode) {
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0)
            mode = old.st_mode & 07777;
        else if (errno != ENOENT)
            throw fileFailure(errno, "cannot inspect", target);
    }

    // Owner-only until the final bits are set, so no other user can open the
    // file while it is wider than it will end up; a brand-new file with no
    // mode asked for takes 0666 less the umask straight away.
    const mode_t creationMode = mode ? 0600 : 0666;
    fs::path temporary;
    FileDescriptor fd;
    for (int attempt = 0; fd.get() < 0; ++attempt) {
        temporary = folder / ("." + target.filename().string() + ".orvia-" + randomHex(12));
        fd = FileDescriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creationMode));
        if (fd.get() < 0 && (errno != EEXIST || attempt >= 8)) throw fileFailure(errno, "cannot create", temporary);
    }

    try {
        if (mode && ::fchmod(fd.get(), *mode) != 0) throw fileFailure(errno, "cannot set the mode of", temporary);
        writeAll(fd.get(), bytes, temporary);
        if (::fsync(fd.get()) != 0) throw fileFailure(errno, "cannot sync", temporary);
        if (::close(fd.release()) != 0) throw fileFailure(errno, "cannot close", temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0) throw fileFailure(errno, "cannot replace", target);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }

    // Make the rename itself durable; the file is already whole either way.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

} // namespace

void write(const fs::path& path, std::string_view bytes) {
    replace(path, bytes, std::nullopt, AtLink::writeThrough);
}

void write(const fs::path& path, std::string_view bytes, mode_t mode, AtLink atLink) {
    replace(path, bytes, mode & 07777, atLink);
}

} // namespace orvia::AtomicFile
