// The process table of a Linux system, read from /proc.
#include "OrviaPlatform/ProcessInfoReader.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <signal.h>
#include <sys/stat.h>
#include <string_view>
#include <system_error>

#include "OrviaPlatform/Linux/ProcFile.hpp"
#include "OrviaPlatform/Linux/ProcStat.hpp"

namespace orvia {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> readLink(const std::string& link) {
    auto target = ProcFile::readLink(link);
    if (!target || target->empty()) return std::nullopt;
    return target;
}

std::optional<int32_t> pidFromName(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int32_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc{} || end != text.data() + text.size() || pid < 1) return std::nullopt;
    return pid;
}

} // namespace

std::vector<int32_t> ProcessInfoReader::allPIDs(const fs::path& root) {
    std::vector<int32_t> pids;
    std::error_code error;
    fs::directory_iterator it(root / "proc", fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (auto pid = pidFromName(it->path().filename().string())) pids.push_back(*pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<std::string> ProcessInfoReader::name(int32_t pid, const fs::path& root) {
    auto read = ProcFile::read(ProcFile::entryPath(root, pid, "comm"));
    if (!read) return std::nullopt;
    std::string& text = *read;
    // The kernel ends the name with one newline; the name itself may hold anything else.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) return std::nullopt;
    return read;
}

std::optional<std::string> ProcessInfoReader::path(int32_t pid, const fs::path& root) {
    auto found = program(pid, root);
    if (!found) return std::nullopt;
    return std::move(found->path);
}

std::optional<ProcessInfoReader::Program> ProcessInfoReader::program(int32_t pid, const fs::path& root) {
    auto target = readLink(ProcFile::entryPath(root, pid, "exe"));
    if (!target) return std::nullopt;
    // A binary replaced or removed while running (an agent's self-update) still names its old path.
    constexpr std::string_view deleted = " (deleted)";
    Program found{std::move(*target)};
    if (found.path.ends_with(deleted)) {
        found.path.resize(found.path.size() - deleted.size());
        found.removed = true;
    }
    if (found.path.empty()) return std::nullopt;
    return found;
}

std::optional<uint32_t> ProcessInfoReader::owner(int32_t pid, const fs::path& root) {
    struct stat info {};
    if (::stat(ProcFile::entryPath(root, pid, "").c_str(), &info) != 0) return std::nullopt;
    return info.st_uid;
}

std::optional<int32_t> ProcessInfoReader::parent(int32_t pid, const fs::path& root) {
    auto stat = ProcStat::read(pid, root);
    if (!stat) return std::nullopt;
    return stat->ppid;
}

std::optional<ProcessInfoReader::NameAndParent> ProcessInfoReader::nameAndParent(int32_t pid, const fs::path& root) {
    auto stat = ProcStat::read(pid, root);
    if (!stat) return std::nullopt;
    return NameAndParent{std::move(stat->name), stat->ppid};
}

std::optional<std::vector<std::string>> ProcessInfoReader::arguments(int32_t pid, const fs::path& root) {
    auto read = ProcFile::read(ProcFile::entryPath(root, pid, "cmdline"));
    if (!read || read->empty()) return std::nullopt;
    std::string& text = *read;
    // Each argument ends in a zero byte; a process that rewrote its title may leave the last one open.
    if (text.back() == '\0') text.pop_back();
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\0', start);
        arguments.emplace_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return arguments;
        start = end + 1;
    }
}

std::optional<std::string> ProcessInfoReader::cwd(int32_t pid, const fs::path& root) {
    return readLink(ProcFile::entryPath(root, pid, "cwd"));
}

std::optional<uint64_t> ProcessInfoReader::startTime(int32_t pid, const fs::path& root) {
    auto start = readStartTime(pid, root);
    if (!start) return std::nullopt;
    return *start;
}

Expected<uint64_t, ProcessInfoReader::LookupFailure> ProcessInfoReader::readStartTime(int32_t pid, const fs::path& root) {
    auto line = ProcFile::readOrError(ProcFile::entryPath(root, pid, "stat"));
    if (!line) return Unexpected(LookupFailure{line.error()});
    auto stat = ProcStat::parse(*line);
    if (!stat || !stat->startTime) return Unexpected(LookupFailure{EINVAL});
    return *stat->startTime;
}

bool ProcessInfoReader::isAlive(int32_t pid) {
    // kill() reads 0 and negative ids as process groups; none of them is one process.
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    // A zombie still takes signals until its parent reaps it. A stat record
    // that cannot be read leaves the answer to the signal.
    auto stat = ProcStat::read(pid);
    return !stat || (stat->state != 'Z' && stat->state != 'X');
}

} // namespace orvia
