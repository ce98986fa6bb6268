#include "OrviaMenu/BundledBinaries.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "OrviaKit/OrviaPaths.hpp"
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

/// The file's modification time set to `time`, its access time left alone.
void stampTime(const Path& path, const struct timespec& time) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

/// Writes `bytes` to a fresh, exclusively created file beside `destination`
/// (mode 0755, modified at `time`, synced) and renames it over
/// `destination`. Answers the error, empty on success; on failure no
/// temporary file remains.
std::string install(const std::string& bytes, const struct timespec& time, const Path& destination) {
    std::string temporary = (destination.parent_path() / ("." + destination.filename().string() + ".new-XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errnoText(errno);
    auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return errnoText(code);
    };
    if (::fchmod(fd, 0755) != 0) return fail(errno);
    for (size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<size_t>(n);
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    if (::futimens(fd, times) != 0) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return errnoText(code);
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return errnoText(code);
    }
    return {};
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
        // Size and time first: a copy made by an earlier launch carries the
        // shipped program's time, so an unchanged one is never read.
        struct stat installed {};
        const bool sameSize = ::stat(destination.c_str(), &installed) == 0 && S_ISREG(installed.st_mode) &&
                              installed.st_size == shipped.st_size;
        if (sameSize && sameTime(installed, shipped)) continue;
        const auto bytes = readAll(source);
        if (!bytes) continue;
        if (sameSize && readAll(destination) == bytes) {
            stampTime(destination, shipped.st_mtim);
            continue;
        }
        const std::string error = install(*bytes, shipped.st_mtim, destination);
        if (!error.empty()) {
            if (sync.log) sync.log("Orvia: could not install " + std::string(name) + ": " + error);
            continue;
        }
        ++changed;
    }
    if (changed > 0 && sync.serviceInstalled && sync.serviceInstalled() && sync.restartService) sync.restartService();
    return changed;
}

std::optional<Path> sourceDirectory(const Path& programDir) {
    for (const Path& candidate : {programDir / ".." / "libexec" / "orvia", programDir}) {
        for (const std::string_view name : programs) {
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate / name, error)) return candidate.lexically_normal();
        }
    }
    return std::nullopt;
}

void sync() {
    try {
        const auto source = sourceDirectory(OrviaPaths::executableDir());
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
                return std::filesystem::exists(OrviaPaths::launchAgentPlist(), ignored);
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
            .log = [](const std::string& line) { std::cerr << line << std::endl; },
        });
    } catch (const std::exception& error) {
        std::cerr << "Orvia: could not install the shipped programs: " << error.what() << std::endl;
    }
}

} // namespace orvia::BundledBinaries
