#include "OrviaKit/DaemonStart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "OrviaKit/UntrustedFileError.hpp"

namespace orvia::DaemonStart {

std::string awaitingLine(const std::filesystem::path& link) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    return "orviad is waiting for " + link.string() + " to lead to a folder" +
           (error ? std::string() : " (it leads to " + target.string() + ", not there yet)") + "; it looks again every " +
           std::to_string(folderRetry.count()) + " seconds";
}

std::optional<std::string> lastFailure(const std::filesystem::path& log, const TrustRule& rule) {
    FileDescriptor fd;
    try {
        fd = openJudged(log, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, rule.fileJudge());
    } catch (const UntrustedFileError& refused) {
        return std::string(refused.what());
    }
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    constexpr off_t tail = 4096;
    const off_t from = info.st_size > tail ? info.st_size - tail : 0;
    std::string text(static_cast<std::size_t>(info.st_size - from), '\0');
    ssize_t count;
    do count = ::pread(fd.get(), text.data(), text.size(), from);
    while (count < 0 && errno == EINTR);
    if (count <= 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(count));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string last = text.substr(text.rfind('\n') + 1);
    if (last == alreadyRunningLine || last.starts_with(failurePrefix)) return last;
    return std::nullopt;
}

void recordFailure(const OrviaPaths::UserDirs&, std::string_view) noexcept {}

void clearFailure(const OrviaPaths::UserDirs&) noexcept {}

} // namespace orvia::DaemonStart
