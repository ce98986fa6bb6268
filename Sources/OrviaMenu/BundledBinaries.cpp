#include "OrviaMenu/BundledBinaries.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <variant>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/TrustRule.hpp"
#include "OrviaMenuModel/ToolCommand.hpp"
#include "OrviaPlatform/Shell.hpp"

namespace orvia::BundledBinaries {

namespace {

std::optional<std::string> readAll(const Path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string errnoText(int code) { return std::error_code(code, std::generic_category()).message(); }

bool sameTime(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

/// Where the copy records the size of the program it was made from: a copy
/// without debug information is smaller than its source, and together with
/// the source's modification time, which the copy carries, this tells an
/// up-to-date copy without reading either file.
constexpr char sourceSizeAttribute[] = "user.orvia.source-size";

std::optional<off_t> recordedSourceSize(const Path& path) {
    char value[32] = {};
    const ssize_t length = ::getxattr(path.c_str(), sourceSizeAttribute, value, sizeof value - 1);
    if (length <= 0) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long size = std::strtoll(value, &end, 10);
    if (errno != 0 || end != value + length || size < 0) return std::nullopt;
    return static_cast<off_t>(size);
}

/// Records the source's time and size on an installed copy. Without extended
/// attributes (some file systems) the next launch compares bytes instead.
void stampSource(int fd, const struct stat& shipped) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, shipped.st_mtim};
    ::futimens(fd, times);
    const std::string size = std::to_string(shipped.st_size);
    ::fsetxattr(fd, sourceSizeAttribute, size.data(), size.size(), 0);
}

void stampSource(const Path& path, const struct stat& shipped) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    stampSource(fd, shipped);
    ::close(fd);
}

/// Copies `source` to `output` without its debug sections, with binutils'
/// objcopy. False when it could not (no objcopy, not a program objcopy
/// knows): the caller then copies the bytes as they are.
bool copyWithoutDebugInformation(const Path& objcopy, const Path& source, const Path& output) {
    std::error_code missing;
    if (!std::filesystem::is_regular_file(objcopy, missing)) return false;
    try {
        return Shell::run(objcopy.string(), {"--strip-debug", source.string(), output.string()}, std::nullopt,
                          std::nullopt, 60)
            .ok();
    } catch (const std::exception&) {
        return false;
    }
}

bool sameBytes(const Path& a, const Path& b) {
    const auto first = readAll(a);
    return first && first == readAll(b);
}

/// Brings `destination` up to date with `source` (whose status is
/// `shipped`): the copy, without debug information where `objcopy` can take
/// it out, is made in a fresh file beside `destination` (mode 0755, the
/// source's time and size recorded, synced) and renamed over it unless the
/// installed copy holds the same bytes, which then takes that time and size.
/// Answers whether it replaced the copy, or the error; on failure no
/// temporary file remains.
std::variant<bool, std::string> install(const Path& objcopy, const Path& source, const struct stat& shipped,
                                        const Path& destination) {
    std::string temporary = (destination.parent_path() / ("." + destination.filename().string() + ".new-XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errnoText(errno);
    auto fail = [&](int code) -> std::string {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return errnoText(code);
    };
    // The name is ours now; objcopy writes a file of its own in its place.
    ::close(fd);
    const bool stripped = copyWithoutDebugInformation(objcopy, source, temporary);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (stripped ? 0 : O_CREAT | O_TRUNC), 0600);
    if (fd < 0) return fail(errno);
    if (!stripped) {
        const auto bytes = readAll(source);
        if (!bytes) return fail(EIO);
        for (size_t written = 0; written < bytes->size();) {
            const ssize_t n = ::write(fd, bytes->data() + written, bytes->size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            written += static_cast<size_t>(n);
        }
    }
    if (::fchmod(fd, 0755) != 0) return fail(errno);
    stampSource(fd, shipped);
    if (::fsync(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    struct stat made {};
    struct stat installed {};
    if (::stat(temporary.c_str(), &made) == 0 && ::stat(destination.c_str(), &installed) == 0 &&
        S_ISREG(installed.st_mode) && installed.st_size == made.st_size && sameBytes(temporary, destination)) {
        ::unlink(temporary.c_str());
        stampSource(destination, shipped);
        return false;
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) return fail(errno);
    return true;
}

} // namespace

int sync(const Sync& sync) {
    std::error_code ignored;
    std::filesystem::create_directories(sync.destination, ignored);
    int changed = 0;
    for (const std::string_view name : programs) {
        const Path source = sync.source / name;
        const Path destination = sync.destination / name;
        struct stat shipped {};
        if (::stat(source.c_str(), &shipped) != 0 || !S_ISREG(shipped.st_mode)) continue;
        // A copy made by an earlier launch carries the shipped program's time
        // and (when smaller, having lost its debug information) the size it
        // was made from, so an unchanged one is never read.
        struct stat installed {};
        if (::stat(destination.c_str(), &installed) == 0 && S_ISREG(installed.st_mode) && sameTime(installed, shipped) &&
            (installed.st_size == shipped.st_size || recordedSourceSize(destination) == shipped.st_size))
            continue;
        if (::access(source.c_str(), R_OK) != 0) continue;
        // It runs as the user, the helper as root: only a program no one
        // else could have put or changed there.
        if (auto why = TrustRule().distrustProgram(source)) {
            if (sync.log) sync.log("Orvia: did not install " + std::string(name) + ": " + *why);
            continue;
        }
        const auto result = install(sync.objcopy, source, shipped, destination);
        if (const auto* error = std::get_if<std::string>(&result)) {
            if (sync.log) sync.log("Orvia: could not install " + std::string(name) + ": " + *error);
            continue;
        }
        if (std::get<bool>(result)) ++changed;
    }
    if (changed > 0 && sync.serviceInstalled && sync.serviceInstalled() && sync.restartService) sync.restartService();
    return changed;
}

std::optional<Path> sourceDirectory(const Path& programDir, const std::function<void(const std::string&)>& log) {
    const TrustRule rule;
    for (const Path& candidate : {programDir, (programDir / ".." / "libexec" / "orvia").lexically_normal()}) {
        const bool holdsAny = std::any_of(std::begin(programs), std::end(programs), [&](std::string_view name) {
            std::error_code error;
            return std::filesystem::is_regular_file(candidate / name, error);
        });
        if (!holdsAny) continue;
        if (auto why = rule.distrust(candidate, true)) {
            if (log) log("Orvia: passed over the programs in " + candidate.string() + ": " + *why);
            continue;
        }
        return candidate;
    }
    return std::nullopt;
}

void sync() {
    try {
        const auto log = [](const std::string& line) { std::cerr << line << std::endl; };
        const auto source = sourceDirectory(OrviaPaths::executableDir(), log);
        if (!source) return;
        const Path destination = OrviaPaths::installDir();
        std::error_code error;
        // Running from the install folder itself: nothing to bring up to date.
        if (std::filesystem::equivalent(*source, destination, error)) return;
        sync(Sync{
            .source = *source,
            .destination = destination,
            .serviceInstalled = [] {
                std::error_code ignored;
                return std::filesystem::exists(OrviaPaths::daemonUnitFile(), ignored);
            },
            .restartService =
                [destination] {
                    try {
                        Shell::run((destination / "orvia").string(), ToolCommand::daemonRestart().arguments,
                                   std::nullopt, std::nullopt, 60);
                    } catch (const std::exception&) {
                        // The service keeps its old program until it restarts by other means.
                    }
                },
            .log = log,
        });
    } catch (const std::exception& error) {
        std::cerr << "Orvia: could not install the shipped programs: " << error.what() << std::endl;
    }
}

} // namespace orvia::BundledBinaries
