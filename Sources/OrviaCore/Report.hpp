#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/JournalEntry.hpp"
#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/Run.hpp"
#include "OrviaCore/RunKey.hpp"

namespace orvia {

/// What the agents did from `since` until `generatedAt`: one summary per run
/// seen in the journal, the sleeps, and the guards that concerned no run.
struct Report {
    /// One run as the journal (and, while it lives, the engine) saw it.
    struct RunSummary {
        /// How the run ended or where it stands.
        enum class Outcome { finished, running, paused, ended };

        RunKey run;
        /// The last folder name of the run's latest entry that named a folder.
        std::optional<std::string> project{};
        Date firstSeen;
        Date lastSeen;
        TimeInterval workingSeconds = 0;
        int64_t turnsFinished = 0;
        /// "HH:mm reason", in journal order.
        std::vector<std::string> pauses{};
        Outcome outcome = Outcome::running;

        /// The run key's text form.
        std::string id() const { return run.description(); }

        bool operator==(const RunSummary&) const = default;
    };

    Date since;
    Date generatedAt;
    /// By `firstSeen`, oldest first; equal times by run key text.
    std::vector<RunSummary> runs;
    std::vector<std::string> sleeps;
    std::vector<std::string> guards;

    /// Builds the report of `entries` (journal order, oldest first) dated at
    /// or after `since`, with the live state of `liveRuns` (any order) laid
    /// over the runs the entries name. Times of day are local. Never fails.
    static Report build(const std::vector<JournalEntry>& entries, Date since, Date now,
                        const std::vector<Run>& liveRuns);
    /// What a report reads of the live runs `runs`, each without its texts:
    /// its key, state and working time.
    static std::vector<Run> liveState(const std::unordered_map<RunKey, Run>& runs);

    /// `build` one entry at a time, so a long journal need not be held whole.
    class Builder {
    public:
        Builder(Date since, Date now);
        // It points into its own map: moved, never copied.
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        Builder(Builder&&) = default;
        Builder& operator=(Builder&&) = default;
        /// The next entry in journal order.
        void add(const JournalEntry& entry);
        Report finish(const std::vector<Run>& liveRuns) &&;

    private:
        /// The "HH:mm" time of an entry, each minute of the day formatted once.
        const std::string& timeOf(Date date);

        Date since_;
        Date now_;
        LocalTimeFormat time_;
        std::vector<std::string> minuteTexts_;
        std::string oneTime_;
        /// The folder of the last entry that named one, and its last component.
        std::string cwd_;
        std::string project_;
        std::unordered_map<RunKey, RunSummary> summaries_;
        /// The runs the latest service start ended while they ran or stood
        /// paused; one the starting service took up goes on running.
        std::unordered_set<RunKey> endedAtStart_;
        /// The summary of the latest entry naming a run (the map's nodes stay put).
        RunSummary* latest_ = nullptr;
        std::vector<std::string> sleeps_;
        std::vector<std::string> guards_;
    };

    /// The sum over `runs`; never stored.
    TimeInterval totalWorkingSeconds() const;

    /// The whole report as plain lines, for text-only clients; its pieces
    /// of outside text (folder names) are as they came.
    std::vector<std::string> textLines() const;
    /// `textLines()` joined by "\n".
    std::string renderText() const;

    /// "<1m", "12m" or "1h 5m"; partial minutes are dropped.
    static std::string duration(TimeInterval seconds);

    bool operator==(const Report&) const = default;
};

template <>
struct EnumCases<Report::RunSummary::Outcome> {
    using O = Report::RunSummary::Outcome;
    static constexpr std::array cases{
        std::pair{O::finished, std::string_view("finished")},
        std::pair{O::running, std::string_view("running")},
        std::pair{O::paused, std::string_view("paused")},
        std::pair{O::ended, std::string_view("ended")},
    };
};

template <>
struct JSONCoder<Report::RunSummary> {
    static Json encode(const Report::RunSummary& summary);
    static Report::RunSummary decode(const Json& value);
};

template <>
struct JSONCoder<Report> {
    static Json encode(const Report& report);
    static Report decode(const Json& value);
};

} // namespace orvia
