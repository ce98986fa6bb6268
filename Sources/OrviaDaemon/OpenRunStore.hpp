#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCore/Run.hpp"
#include "OrviaCore/Expected.hpp"
#include "OrviaDaemon/FileProblem.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"

namespace orvia {

/// One open run as the store keeps it: the engine's record, when the
/// process its pid names started, so that a later program given the same pid
/// is never taken for the agent, and where the program that process ran lay.
struct OpenRun {
    Run run;
    /// Clock ticks after boot (field 22 of /proc/<pid>/stat); absent when the
    /// run has no pid or its start could not be read.
    std::optional<uint64_t> processStart{};
    /// The process's executable when the run was first recorded: what tells
    /// the agent's program once an update has moved it aside and removed it.
    /// Absent when it could not be read, and in files of earlier versions.
    std::optional<std::string> processPath{};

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
/// written through. Writes of a large file that come close together wait,
/// so that writing takes at most a fifth of the service's time however
/// large the file is.
/// While a run works, the file's modification time says when the service
/// last saw it. Used from one thread at a time.
class OpenRunStore {
public:
    using IsAlive = std::function<bool(int32_t pid)>;
    using Clock = std::chrono::steady_clock;

    /// The most runs a file may hold: as many as the engine keeps open.
    static constexpr std::size_t maxRuns = PolicyEngine::maxRuns;
    /// The largest file read: `maxRuns` runs of some 16 KiB each, enough for
    /// a run whose session id, folder and transcript path are as long as a
    /// hook sends them (4 KiB each), with its shown last message. A larger
    /// file is refused unread, like one the trust rule refuses.
    static constexpr std::uintmax_t maxFileBytes = maxRuns * 16 * 1024;
    /// After a write of at least `spacedFromBytes`, the next waits this many
    /// times as long as it took; a smaller file is written at once, so the
    /// file never says less of a run than the journal.
    static constexpr int writeSpacing = 4;
    static constexpr std::size_t spacedFromBytes = 256 * 1024;

    /// `processRoot`: where /proc lies ("/" on a live system); `isAlive`:
    /// whether a pid names a living process; `user`: the uid whose agents
    /// are taken up; `clock`: what times the writes; `pause`: how the
    /// take-up waits between reads of a file that failed for a passing cause
    /// (nothing: it sleeps). Reads nothing yet.
    OpenRunStore(std::filesystem::path url, std::filesystem::path processRoot, IsAlive isAlive, uint32_t user,
                 std::function<Clock::time_point()> clock = Clock::now,
                 std::function<void(std::chrono::milliseconds)> pause = {});

    /// What a start finds in the file.
    struct Found {
        /// The runs whose agent process is still the one recorded: alive,
        /// started when recorded, the user's own and an agent's process by
        /// its kind's process names. In the file's order.
        std::vector<Run> alive;
        /// The runs whose recorded process is gone: dead, or its pid now
        /// names a later process. In the file's order.
        std::vector<Run> gone;
        /// When a service last saw the runs working; none when not known.
        std::optional<Date> seenUntil;
    };

    /// The runs of the file, sorted as above. A run without a pid, or whose
    /// start was not recorded, cannot be told from a stranger and is in
    /// neither list; nor is one whose process lives but is another user's
    /// or no agent's, which is logged. A missing file gives none;
    /// so does one written before this boot, whose pids name other programs,
    /// and a broken one, or one holding more than `maxRuns`, which is logged
    /// and copied aside first; and a folder in its place, which the first
    /// save names. One that cannot be read (the user may not open it), that
    /// the trust rule refuses (a link, another user's file, one others can
    /// write) or larger than `maxFileBytes` is not read; it is logged and
    /// kept as `refusal` or `problem`.
    Found takeUp();
    /// How often, and how far apart, the take-up reads a file whose read
    /// failed for a passing cause (out of descriptors or memory).
    static constexpr int takeUpReadAttempts = 20;
    static constexpr std::chrono::milliseconds takeUpReadPause{100};

    /// Writes `runs` when they differ from what was written last, working
    /// time apart (it moves on every call while a run works); otherwise,
    /// while a run works, marks the file as seen at `now`. Only the runs that
    /// changed are encoded afresh. A write that comes too soon after a large
    /// one (`writeSpacing`) waits: the result is how long, and the next call
    /// after that writes. A failed write is logged once and kept as
    /// `refusal` or `problem`, and tried again at the next call.
    /// Of each last message only what the texts show is written. A file that
    /// would pass the bounds a start reads leaves runs out, those that could
    /// be taken up last: working runs of known processes first, then the
    /// other runs of known processes; the log says how many are left out.
    std::optional<Clock::duration> record(const PolicyEngine::Runs& runs, Date now);

    /// Writes what waits from `record`, at once.
    void flush();

    /// Whether the run's pid still names the process recorded for it: alive,
    /// and started when it did (a pid whose start was never read counts by
    /// being alive alone). Only the kernel's answer that the process is gone
    /// or a different start read ends it: a start that could not be read
    /// for any other cause (out of descriptors or memory) counts as the
    /// same, which the log says once until a start is read again.
    bool stillRuns(const Run& run) const;
    /// The runs with a pid that no longer `stillRuns`, in no particular
    /// order; each process is read once, however many runs it holds.
    std::vector<const Run*> exitedRuns(const PolicyEngine::Runs& runs) const;

    const std::filesystem::path& url() const { return url_; }
    /// Why the file is refused now (the trust rule's refusal): at the last
    /// save, else at the take-up.
    std::optional<std::string> refusal() const;
    /// Why the file could not be used for any other cause: at the last save,
    /// else at the take-up.
    std::optional<std::string> problem() const;

    /// The file's text: a compact JSON array, runs ordered by key text.
    static std::string encode(const std::vector<OpenRun>& runs);

private:
    /// What tells a run's process from another.
    struct Identity {
        int32_t pid = 0;
        uint64_t start = 0;
        std::optional<std::string> path;
    };

    /// One run as last encoded.
    struct Written {
        /// The run as recorded; its working time is not compared.
        Run run;
        std::optional<uint64_t> processStart;
        /// Its element of the file's array.
        std::string text;
    };

    /// What one pass over the runs read of a process.
    struct SeenProcess {
        bool alive = false;
        /// Read only when a run needs it.
        std::optional<Expected<uint64_t, ProcessInfoReader::LookupFailure>> start;
    };
    using SeenProcesses = std::unordered_map<int32_t, SeenProcess>;
    /// `stillRuns`, reading each process once for all runs that share `seen`.
    bool stillRuns(const Run& run, SeenProcesses& seen) const;

    /// `run`'s process, read once per pid; none without a pid or a start.
    const Identity* identity(const Run& run);
    /// Replaces the file with every run recorded; whether it could.
    bool write();
    /// The file's text: every run recorded, or as many as fit the bounds.
    std::string fittedText();

    std::filesystem::path url_;
    std::filesystem::path processRoot_;
    IsAlive isAlive_;
    uint32_t user_;
    std::function<Clock::time_point()> clock_;
    std::function<void(std::chrono::milliseconds)> pause_;
    /// Each run's process, as last read.
    std::unordered_map<RunKey, Identity> identities_;
    /// Each open run as last recorded.
    std::unordered_map<RunKey, Written> written_;
    /// The file does not hold what was recorded yet (nothing is written at first).
    bool pending_ = true;
    /// When the next write may happen.
    Clock::time_point nextWrite_{};
    /// Why the take-up read nothing of the file; stays for the service's life.
    FileProblem takeUpProblem_;
    /// Why the last save failed; gone once one succeeds.
    FileProblem saveProblem_;
    /// How many runs the last write left out.
    std::size_t leftOut_ = 0;
    /// The log said that a start could not be read, and none was read since.
    mutable bool saidStartUnread_ = false;
};

} // namespace orvia
