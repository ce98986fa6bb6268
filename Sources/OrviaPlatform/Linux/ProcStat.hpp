#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvia {

/// The fields we use of a /proc/<pid>/stat line.
struct ProcStat {
    std::string name;
    char state = '?';
    int32_t ppid = 0;
    /// When the process started, in clock ticks after boot (field 22): with
    /// the pid it names one process, since a pid is reused but never at the
    /// same tick. Nothing when the line does not reach that field.
    std::optional<uint64_t> startTime{};

    /// Parses "pid (name) state ppid ...". The name may hold ")" and blanks, so the
    /// fields are read after the last ")". Nothing when the line is cut short.
    static std::optional<ProcStat> parse(std::string_view line);

    /// Reads and parses <root>/proc/<pid>/stat; nothing when it is missing or malformed.
    static std::optional<ProcStat> read(int32_t pid, const std::filesystem::path& root = "/");

    bool operator==(const ProcStat&) const = default;
};

} // namespace orvia
