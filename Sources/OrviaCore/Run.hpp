#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/PauseReason.hpp"
#include "OrviaCore/PauseRecord.hpp"
#include "OrviaCore/RunKey.hpp"
#include "OrviaCore/RunStatus.hpp"
#include "OrviaCore/StuckDetector.hpp"

namespace orvia {

/// The engine's record of one agent session. Only the engine changes runs;
/// everyone else reads copies.
struct Run {
    RunKey key;
    /// The last working directory, process id and transcript an event carried.
    std::optional<std::string> cwd{};
    std::optional<int32_t> pid{};
    std::optional<std::string> transcriptPath{};
    /// It lives in a process that serves other sessions too, which cannot be
    /// paused for this run alone; such a run never gets a pid.
    bool sharedProcess = false;
    RunStatus status = RunStatus::idle;
    /// Absent whenever `status` is not paused.
    std::optional<PauseReason> pauseReason{};
    Date startedAt;
    /// The last event or resume applied to the run.
    Date lastEventAt;
    Date statusSince;
    /// Absent whenever `status` is not waiting.
    std::optional<Date> waitingSince{};
    /// The permission grace ran out while waiting; false unless waiting.
    bool graceExpired = false;
    bool stuckFlagged = false;
    bool toolInFlight = false;
    TimeInterval workingSeconds = 0;
    /// `workingSeconds` when the current turn began; absent between turns.
    std::optional<TimeInterval> turnStartWorkingSeconds{};
    /// Working time has been added to `workingSeconds` up to here.
    Date accountedUntil;
    int64_t toolCount = 0;
    int64_t fileWrites = 0;
    int64_t turnsCompleted = 0;
    /// Oldest first.
    std::vector<PauseRecord> pauses;
    /// The last non-empty message an event carried; none after a permission
    /// request that carried none.
    std::optional<std::string> lastMessage{};
    StuckDetector stuck;

    Run() = default;
    /// A run first seen at `now`: idle, every time field `now`, counters 0.
    Run(RunKey key, Date now);

    /// The run key's text form.
    std::string id() const { return key.description(); }

    /// Paused with a known process, which was stopped for the pause.
    bool isFrozen() const { return status == RunStatus::paused && pid.has_value(); }

    bool operator==(const Run&) const = default;
};

template <>
struct JSONCoder<Run> {
    static Json encode(const Run& run);
    static Run decode(const Json& value);
};

} // namespace orvia
