#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCore/Run.hpp"

namespace orvia {

/// One open run as the store keeps it: the engine's record, and when the
/// process its pid names started, so that a later program given the same pid
/// is never taken for the agent.
struct OpenRun {
    Run run;
    /// Clock ticks after boot (field 22 of /proc/<pid>/stat); absent when the
    /// run has no pid or its start could not be read.
    std::optional<uint64_t> processStart{};

    bool operator==(const OpenRun&) const = default;
};

template <>
struct JSONCoder<OpenRun> {
    static Json encode(const OpenRun& open);
    static OpenRun decode(const Json& value);
};

/// The engine's open runs on disk ("runs.json" beside "state.json"), so the
/// next start of the service can take up the ones whose agent still works,
/// after an orderly stop or a kill alike. The file is replaced whole and
/// atomically, and only when a run opens, ends or changes other than in its
/// working time: not on every tick; a link at its place is replaced, never
/// written through. Used from one thread at a time.
class OpenRunStore {
public:
    using IsAlive = std::function<bool(int32_t pid)>;

    /// `processRoot`: where /proc lies ("/" on a live system); `isAlive`:
    /// whether a pid names a living process. Reads nothing yet.
    OpenRunStore(std::filesystem::path url, std::filesystem::path processRoot, IsAlive isAlive);

    /// The runs the file holds whose agent process is still the one recorded
    /// and alive, in the file's order. A run without a pid, or whose start
    /// was not recorded, cannot be told from a stranger and is left out. A
    /// missing file gives none; so does one written before this boot, whose
    /// pids name other programs, and an unreadable or broken one, which is
    /// logged and, when it can be read, copied aside first. One the trust
    /// rule refuses (a link, another user's file, one others can write) is
    /// not read; it is logged and kept as `refusal`.
    std::vector<Run> takeUp();

    /// Writes `runs` when they differ from what was written last, working
    /// time apart (it moves on every call while a run works). A failed write
    /// is logged once, and tried again at the next call.
    void record(const PolicyEngine::Runs& runs);

    const std::filesystem::path& url() const { return url_; }
    /// Why the file was not read at the take-up, when the trust rule refused it.
    const std::optional<std::string>& refusal() const { return refusal_; }

    /// The file's text: a compact JSON array, runs ordered by key text.
    static std::string encode(const std::vector<OpenRun>& runs);

private:
    /// The start of `run`'s process, read once per pid.
    std::optional<uint64_t> processStart(const Run& run);

    std::filesystem::path url_;
    std::filesystem::path processRoot_;
    IsAlive isAlive_;
    /// Each run's pid and its process's start, as last read.
    std::unordered_map<RunKey, std::pair<int32_t, uint64_t>> starts_;
    /// What the file holds, working time cleared; absent until written once.
    std::optional<std::vector<OpenRun>> written_;
    bool failing_ = false;
    std::optional<std::string> refusal_;
};

} // namespace orvia
