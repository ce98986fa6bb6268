#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrviaCore/Run.hpp"
#include "OrviaCore/RunKey.hpp"

namespace orvia {

/// The cases of `RemoteCommand`; name them as `RemoteCommand::Pause` and so on.
namespace RemoteCommandCase {

/// The report of the last `hours` (1 to 720).
struct Report {
    int64_t hours = 12;
    bool operator==(const Report&) const = default;
};

/// Pause every run, or the one the target names (see `RemoteCommand::resolve`).
struct Pause {
    std::optional<std::string> target{};
    bool operator==(const Pause&) const = default;
};

/// Resume every run, or the one the target names.
struct Resume {
    std::optional<std::string> target{};
    bool operator==(const Resume&) const = default;
};

/// Keep the machine awake for `minutes` (1 to 1440).
struct StayAwake {
    int64_t minutes = 60;
    bool operator==(const StayAwake&) const = default;
};

/// Sleep now; unconfirmed, the service may ask first while agents work.
struct Sleep {
    bool confirmed = false;
    bool operator==(const Sleep&) const = default;
};

/// Allow the pending permission request with that id.
struct Approve {
    std::string requestID;
    bool operator==(const Approve&) const = default;
};

/// Deny the pending permission request with that id.
struct Deny {
    std::string requestID;
    bool operator==(const Deny&) const = default;
};

/// Turn the policy on (true) or off (false).
struct Enable {
    bool _0 = true;
    bool operator==(const Enable&) const = default;
};

/// One answer to a pending question request: the question's number and the
/// choice word its button carries.
struct Answer {
    std::string requestID;
    int64_t question = 0;
    std::string choice;
    bool operator==(const Answer&) const = default;
};

struct Help {
    bool operator==(const Help&) const = default;
};

struct Status {
    bool operator==(const Status&) const = default;
};

/// End the stay-awake hold.
struct Release {
    bool operator==(const Release&) const = default;
};

/// Leave things as they are (the answer to a confirmation prompt).
struct Cancel {
    bool operator==(const Cancel&) const = default;
};

} // namespace RemoteCommandCase

/// What a text typed on the phone, or a tapped button's command, asks for.
/// Held in memory only.
struct RemoteCommand
    : std::variant<RemoteCommandCase::Report, RemoteCommandCase::Pause, RemoteCommandCase::Resume,
                   RemoteCommandCase::StayAwake, RemoteCommandCase::Sleep, RemoteCommandCase::Approve,
                   RemoteCommandCase::Deny, RemoteCommandCase::Enable, RemoteCommandCase::Answer,
                   RemoteCommandCase::Help, RemoteCommandCase::Status, RemoteCommandCase::Release,
                   RemoteCommandCase::Cancel> {
    using Report = RemoteCommandCase::Report;
    using Pause = RemoteCommandCase::Pause;
    using Resume = RemoteCommandCase::Resume;
    using StayAwake = RemoteCommandCase::StayAwake;
    using Sleep = RemoteCommandCase::Sleep;
    using Approve = RemoteCommandCase::Approve;
    using Deny = RemoteCommandCase::Deny;
    using Enable = RemoteCommandCase::Enable;
    using Answer = RemoteCommandCase::Answer;
    using Help = RemoteCommandCase::Help;
    using Status = RemoteCommandCase::Status;
    using Release = RemoteCommandCase::Release;
    using Cancel = RemoteCommandCase::Cancel;

    using variant::variant;

    /// One entry of the command menu a chat channel registers.
    struct MenuItem {
        std::string_view command;
        std::string_view description;
        bool operator==(const MenuItem&) const = default;
    };

    /// The command a text asks for, or nothing when it names none. Accepts
    /// "approve:<id>" and "deny:<id>" (button form, no spaces) and words
    /// separated by spaces, the first optionally with "/" and "@bot".
    static std::optional<RemoteCommand> parse(std::string_view text);

    /// Which run a target names among `runs` (in the order the status reply
    /// numbers them): nothing for no match; an empty key for every run (no
    /// target); else the run's key. Tried in order: a number 1..count, an
    /// exact "agent:session", then the first session starting with the target.
    static std::optional<std::optional<RunKey>> resolve(const std::optional<std::string>& target,
                                                        const std::vector<Run>& runs);

    static const std::array<MenuItem, 10> menu;

    /// Whether carrying it out changes anything: the runs, the machine's
    /// sleep, the settings or a waiting request. Only a status, a report,
    /// help and a cancel leave everything as it was.
    bool changesWhatRuns() const;

    bool operator==(const RemoteCommand&) const = default;
};

} // namespace orvia
