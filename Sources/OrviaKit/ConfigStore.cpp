#include "OrviaKit/ConfigStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia::ConfigStore {

namespace fs = std::filesystem;
using UnixSocketIO::FileDescriptor;

namespace {

// Error texts name the file only, never its content: it holds the bot token.
std::system_error failure(const std::string& what, const fs::path& path) {
    return std::system_error(errno, std::generic_category(), what + " " + path.string());
}

std::optional<std::string> readFile(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string bytes;
    char buffer[65'536];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

std::optional<OrviaConfig> decode(const std::string& bytes) {
    try {
        return OrviaJSON::decode<OrviaConfig>(bytes, OrviaConfig{});
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw failure("cannot write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// Replaces `target` in one step with a file that is owner-only from its
// creation: the secret never sits in a file other users could open.
void writePrivately(const fs::path& target, std::string_view bytes) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp opens with O_CREAT | O_EXCL and mode 0600.
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) throw failure("cannot create", pattern);
    const fs::path temporary = pattern;
    try {
        // A umask such as 0277 would have taken the owner's write bit.
        if (::fchmod(fd.get(), 0600) != 0) throw failure("cannot set the mode of", temporary);
        writeAll(fd.get(), bytes, temporary);
        if (::fsync(fd.get()) != 0) throw failure("cannot sync", temporary);
        if (::close(fd.release()) != 0) throw failure("cannot close", temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0) throw failure("cannot replace", target);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Make the rename itself durable; the file is whole either way.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

} // namespace

fs::path backupPath(const fs::path& file) {
    fs::path backup = file;
    backup += ".orvia-backup";
    return backup;
}

OrviaConfig load(const fs::path& file) {
    auto bytes = readFile(file);
    if (!bytes) return OrviaConfig{};
    return decode(*bytes).value_or(OrviaConfig{});
}

void save(const OrviaConfig& config, const fs::path& file) {
    std::string bytes = OrviaJSON::encode(toJSON(config), true);
    // load() gave the defaults for this file; keep what the user had before
    // the defaults overwrite it. An empty file holds nothing to keep.
    if (auto existing = readFile(file); existing && !existing->empty() && !decode(*existing))
        writePrivately(backupPath(file), *existing);
    writePrivately(file, bytes);
}

} // namespace orvia::ConfigStore
