#include "OrviaPlatform/Linux/ProcStat.hpp"

#include <charconv>

#include "OrviaPlatform/Linux/ProcFile.hpp"

namespace orvia {

namespace {

std::string_view skipBlanks(std::string_view text) {
    auto start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

} // namespace

std::optional<ProcStat> ProcStat::parse(std::string_view line) {
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;

    ProcStat stat;
    stat.name = std::string(line.substr(open + 1, close - open - 1));

    auto rest = skipBlanks(line.substr(close + 1));
    if (rest.size() < 2 || rest[1] != ' ') return std::nullopt;
    stat.state = rest[0];

    rest = skipBlanks(rest.substr(2));
    const char* end = rest.data() + rest.size();
    auto [next, error] = std::from_chars(rest.data(), end, stat.ppid);
    if (error != std::errc{} || (next != end && *next != ' ' && *next != '\n')) return std::nullopt;

    // Fields 5 to 21 lie between the parent and the start time.
    rest = rest.substr(static_cast<std::size_t>(next - rest.data()));
    for (int field = 5; field <= 22; ++field) {
        rest = skipBlanks(rest);
        if (rest.empty()) return stat;
        if (field == 22) break;
        auto blank = rest.find(' ');
        rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank);
    }
    uint64_t started = 0;
    auto [after, failed] = std::from_chars(rest.data(), rest.data() + rest.size(), started);
    if (failed == std::errc{} && (after == rest.data() + rest.size() || *after == ' ' || *after == '\n'))
        stat.startTime = started;
    return stat;
}

std::optional<ProcStat> ProcStat::read(int32_t pid, const std::filesystem::path& root) {
    auto line = ProcFile::read(ProcFile::entryPath(root, pid, "stat"));
    if (!line) return std::nullopt;
    return parse(*line);
}

} // namespace orvia
