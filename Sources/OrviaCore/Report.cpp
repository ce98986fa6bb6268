#include "OrviaCore/Report.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "OrviaCore/LastPathComponent.hpp"
#include "OrviaCore/LocalTimeFormat.hpp"

namespace orvia {

namespace {

using Outcome = Report::RunSummary::Outcome;

/// All but the project, which the builder sets.
void apply(Report::RunSummary& summary, const JournalEntry& entry, const std::string& time) {
    summary.lastSeen = std::max(summary.lastSeen, entry.date);
    if (entry.workingSeconds) summary.workingSeconds = std::max(summary.workingSeconds, *entry.workingSeconds);
    switch (entry.kind) {
    case JournalEntry::Kind::runStarted:
    case JournalEntry::Kind::resumed: summary.outcome = Outcome::running; break;
    case JournalEntry::Kind::turnFinished:
        summary.turnsFinished += 1;
        summary.outcome = Outcome::finished;
        break;
    case JournalEntry::Kind::runEnded:
        if (summary.outcome != Outcome::finished) summary.outcome = Outcome::ended;
        break;
    case JournalEntry::Kind::paused:
        summary.pauses.push_back(time + " " + entry.reason.value_or("paused"));
        summary.outcome = Outcome::paused;
        break;
    case JournalEntry::Kind::sleep:
    case JournalEntry::Kind::guardTripped:
    case JournalEntry::Kind::approval:
    case JournalEntry::Kind::power: break;
    }
}

// The engine's picture wins over the journal for how a live run stands.
void overlay(Report::RunSummary& summary, const Run& run) {
    summary.workingSeconds = std::max(summary.workingSeconds, run.workingSeconds);
    switch (run.status) {
    case RunStatus::working:
    case RunStatus::waiting: summary.outcome = Outcome::running; break;
    case RunStatus::paused: summary.outcome = Outcome::paused; break;
    case RunStatus::idle:
        if (summary.turnsFinished >= 1) summary.outcome = Outcome::finished;
        break;
    }
}

} // namespace

Report Report::build(const std::vector<JournalEntry>& entries, Date since, Date now, const std::vector<Run>& liveRuns) {
    Builder builder(since, now);
    for (const auto& entry : entries) builder.add(entry);
    return std::move(builder).finish(liveRuns);
}

std::vector<Run> Report::liveState(const std::unordered_map<RunKey, Run>& runs) {
    std::vector<Run> live;
    live.reserve(runs.size());
    for (const auto& [key, run] : runs) {
        Run& kept = live.emplace_back();
        kept.key = key;
        kept.status = run.status;
        kept.workingSeconds = run.workingSeconds;
    }
    return live;
}

Report::Builder::Builder(Date since, Date now)
    : since_(since), now_(now), time_(LocalTimeFormat::withPattern("HH:mm")) {}

const std::string& Report::Builder::timeOf(Date date) {
    auto minute = time_.minuteOfDay(date);
    if (!minute) return oneTime_ = time_.format(date);
    if (minuteTexts_.empty()) minuteTexts_.resize(24 * 60);
    auto& text = minuteTexts_[static_cast<std::size_t>(*minute)];
    if (text.empty()) text = time_.format(date);
    return text;
}

void Report::Builder::add(const JournalEntry& entry) {
    if (entry.date < since_) return;
    if (entry.kind == JournalEntry::Kind::guardTripped && !entry.run) {
        std::string line = timeOf(entry.date) + " " + entry.reason.value_or("guard");
        if (entry.detail) line += ": " + *entry.detail;
        guards_.push_back(std::move(line));
    }
    if (entry.kind == JournalEntry::Kind::sleep)
        sleeps_.push_back(timeOf(entry.date) + " " + entry.reason.value_or("sleep"));
    const bool takenUp = entry.isRunTakenUp();
    if (entry.isServiceStart()) {
        // The service that watched these runs stopped before this start; a
        // run that goes on afterwards starts again with its next entry,
        // unless the new service took it up, which it says right after.
        for (auto& [key, summary] : summaries_)
            if (summary.outcome == Outcome::running || summary.outcome == Outcome::paused) {
                endedAtStart_.insert(key);
                summary.outcome = Outcome::ended;
            }
    } else if (!takenUp && !endedAtStart_.empty()) {
        // Past the start's own entries: what it ended stays ended.
        endedAtStart_.clear();
    }
    if (entry.run) {
        // A run's entries mostly come one after another: no hashing for those.
        if (!latest_ || !(latest_->run == *entry.run)) {
            auto [found, inserted] = summaries_.try_emplace(*entry.run);
            latest_ = &found->second;
            if (inserted) {
                latest_->run = *entry.run;
                latest_->firstSeen = entry.date;
                latest_->lastSeen = entry.date;
            }
        }
        if (entry.cwd) {
            // A run's entries mostly name the same folder: its name is taken once.
            if (*entry.cwd != cwd_) {
                cwd_ = *entry.cwd;
                project_ = lastPathComponent(cwd_);
            }
            latest_->project = project_;
        }
        static const std::string noTime;
        apply(*latest_, entry, entry.kind == JournalEntry::Kind::paused ? timeOf(entry.date) : noTime);
        if (takenUp) {
            // A paused one too: it is taken up working, the start continued it.
            if (endedAtStart_.erase(*entry.run) > 0) latest_->outcome = Outcome::running;
        }
    }
}

Report Report::Builder::finish(const std::vector<Run>& liveRuns) && {
    for (const auto& run : liveRuns)
        if (auto found = summaries_.find(run.key); found != summaries_.end()) overlay(found->second, run);

    std::vector<RunSummary> runs;
    runs.reserve(summaries_.size());
    for (auto& [key, summary] : summaries_) runs.push_back(std::move(summary));
    // Ties on the first date go by run key text, so the order is stable;
    // that text is made only for a tie.
    std::sort(runs.begin(), runs.end(), [](const RunSummary& a, const RunSummary& b) {
        if (a.firstSeen != b.firstSeen) return a.firstSeen < b.firstSeen;
        return std::forward_as_tuple(a.run.description(), a.run.agent) <
               std::forward_as_tuple(b.run.description(), b.run.agent);
    });

    return Report{since_, now_, std::move(runs), std::move(sleeps_), std::move(guards_)};
}

TimeInterval Report::totalWorkingSeconds() const {
    TimeInterval total = 0;
    for (const auto& summary : runs) total += summary.workingSeconds;
    return total;
}

Json JSONCoder<Report::RunSummary>::encode(const Report::RunSummary& summary) {
    return JSONWriter()
        .add("run", summary.run)
        .add("project", summary.project)
        .add("firstSeen", summary.firstSeen)
        .add("lastSeen", summary.lastSeen)
        .add("workingSeconds", summary.workingSeconds)
        .add("turnsFinished", summary.turnsFinished)
        .add("pauses", summary.pauses)
        .add("outcome", summary.outcome)
        .json();
}

Report::RunSummary JSONCoder<Report::RunSummary>::decode(const Json& value) {
    JSONReader reader(value);
    return Report::RunSummary{
        .run = reader.required<RunKey>("run"),
        .project = reader.optional<std::string>("project"),
        .firstSeen = reader.required<Date>("firstSeen"),
        .lastSeen = reader.required<Date>("lastSeen"),
        .workingSeconds = reader.required<TimeInterval>("workingSeconds"),
        .turnsFinished = reader.required<int64_t>("turnsFinished"),
        .pauses = reader.required<std::vector<std::string>>("pauses"),
        .outcome = reader.required<Report::RunSummary::Outcome>("outcome"),
    };
}

Json JSONCoder<Report>::encode(const Report& report) {
    return JSONWriter()
        .add("since", report.since)
        .add("generatedAt", report.generatedAt)
        .add("runs", report.runs)
        .add("sleeps", report.sleeps)
        .add("guards", report.guards)
        .json();
}

Report JSONCoder<Report>::decode(const Json& value) {
    JSONReader reader(value);
    return Report{
        .since = reader.required<Date>("since"),
        .generatedAt = reader.required<Date>("generatedAt"),
        .runs = reader.required<std::vector<Report::RunSummary>>("runs"),
        .sleeps = reader.required<std::vector<std::string>>("sleeps"),
        .guards = reader.required<std::vector<std::string>>("guards"),
    };
}

} // namespace orvia
