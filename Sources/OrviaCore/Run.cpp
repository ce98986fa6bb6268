#include "OrviaCore/Run.hpp"

#include <utility>

namespace orvia {

Run::Run(RunKey key, Date now)
    : key(std::move(key)), startedAt(now), lastEventAt(now), statusSince(now), accountedUntil(now), stuck(now) {}

Json JSONCoder<Run>::encode(const Run& run) {
    return JSONWriter()
        .add("key", run.key)
        .add("cwd", run.cwd)
        .add("pid", run.pid)
        .add("transcriptPath", run.transcriptPath)
        // Written only when true, so runs of every other process read as before.
        .add("sharedProcess", run.sharedProcess ? std::optional<bool>(true) : std::nullopt)
        .add("status", run.status)
        .add("pauseReason", run.pauseReason)
        .add("startedAt", run.startedAt)
        .add("lastEventAt", run.lastEventAt)
        .add("statusSince", run.statusSince)
        .add("waitingSince", run.waitingSince)
        .add("graceExpired", run.graceExpired)
        .add("stuckFlagged", run.stuckFlagged)
        .add("toolInFlight", run.toolInFlight)
        .add("workingSeconds", run.workingSeconds)
        .add("turnStartWorkingSeconds", run.turnStartWorkingSeconds)
        .add("accountedUntil", run.accountedUntil)
        .add("toolCount", run.toolCount)
        .add("fileWrites", run.fileWrites)
        .add("turnsCompleted", run.turnsCompleted)
        .add("pauses", run.pauses)
        .add("lastMessage", run.lastMessage)
        .add("stuck", run.stuck)
        .json();
}

Run JSONCoder<Run>::decode(const Json& value) {
    JSONReader reader(value);
    Run run;
    run.key = reader.required<RunKey>("key");
    run.cwd = reader.optional<std::string>("cwd");
    run.pid = reader.optional<int32_t>("pid");
    run.transcriptPath = reader.optional<std::string>("transcriptPath");
    run.sharedProcess = reader.optional<bool>("sharedProcess").value_or(false);
    run.status = reader.required<RunStatus>("status");
    run.pauseReason = reader.optional<PauseReason>("pauseReason");
    run.startedAt = reader.required<Date>("startedAt");
    run.lastEventAt = reader.required<Date>("lastEventAt");
    run.statusSince = reader.required<Date>("statusSince");
    run.waitingSince = reader.optional<Date>("waitingSince");
    run.graceExpired = reader.required<bool>("graceExpired");
    run.stuckFlagged = reader.required<bool>("stuckFlagged");
    run.toolInFlight = reader.required<bool>("toolInFlight");
    run.workingSeconds = reader.required<TimeInterval>("workingSeconds");
    run.turnStartWorkingSeconds = reader.optional<TimeInterval>("turnStartWorkingSeconds");
    run.accountedUntil = reader.required<Date>("accountedUntil");
    run.toolCount = reader.required<int64_t>("toolCount");
    run.fileWrites = reader.required<int64_t>("fileWrites");
    run.turnsCompleted = reader.required<int64_t>("turnsCompleted");
    run.pauses = reader.required<std::vector<PauseRecord>>("pauses");
    run.lastMessage = reader.optional<std::string>("lastMessage");
    run.stuck = reader.required<StuckDetector>("stuck");
    return run;
}

} // namespace orvia
