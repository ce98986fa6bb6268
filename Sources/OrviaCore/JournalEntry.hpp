#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/RunKey.hpp"

namespace orvia {

/// One line of the decision journal, from which reports are built.
struct JournalEntry {
    enum class Kind { runStarted, turnFinished, runEnded, paused, resumed, sleep, guardTripped, approval, power };

    Date date;
    Kind kind = Kind::power;
    /// Absent for machine-wide events.
    std::optional<RunKey> run{};
    std::optional<std::string> cwd{};
    std::optional<std::string> reason{};
    std::optional<std::string> detail{};
    /// The run's accumulated working time at that moment.
    std::optional<TimeInterval> workingSeconds{};

    bool operator==(const JournalEntry&) const = default;

    /// The reason of the power entry, naming no run, that the service writes
    /// as it starts: the runs of the service before it ended there.
    static constexpr std::string_view serviceStartedReason = "service started";

    /// Whether this is the entry the service writes as it starts.
    bool isServiceStart() const { return kind == Kind::power && !run && reason == serviceStartedReason; }

    /// The reason of the power entry, naming its run, that a starting service
    /// writes after its start entry for each run it takes up from the service
    /// before it: that run goes on rather than ending at the start.
    static constexpr std::string_view runTakenUpReason = "taken up at start";

    bool isRunTakenUp() const { return kind == Kind::power && run && reason == runTakenUpReason; }
};

template <>
struct EnumCases<JournalEntry::Kind> {
    using K = JournalEntry::Kind;
    static constexpr std::array cases{
        std::pair{K::runStarted, std::string_view("runStarted")},
        std::pair{K::turnFinished, std::string_view("turnFinished")},
        std::pair{K::runEnded, std::string_view("runEnded")},
        std::pair{K::paused, std::string_view("paused")},
        std::pair{K::resumed, std::string_view("resumed")},
        std::pair{K::sleep, std::string_view("sleep")},
        std::pair{K::guardTripped, std::string_view("guardTripped")},
        std::pair{K::approval, std::string_view("approval")},
        std::pair{K::power, std::string_view("power")},
    };
};

template <>
struct JSONCoder<JournalEntry> {
    static Json encode(const JournalEntry& entry);
    static JournalEntry decode(const Json& value);
};

} // namespace orvia
