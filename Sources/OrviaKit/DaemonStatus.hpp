#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/PowerPlan.hpp"
#include "OrviaCore/Run.hpp"
#include "OrviaCore/SystemSnapshot.hpp"
#include "OrviaKit/AwakeHold.hpp"
#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia {

/// What the service answers a status request with. Built fresh for every
/// request and never stored; clients replace their copy whole.
struct DaemonStatus {
    /// One run of the engine, with the command line that resumes its agent
    /// session so clients need not know the agent providers.
    struct RunView {
        Run run;
        /// Absent when no provider knows the run's agent.
        std::optional<std::string> resumeCommand{};

        /// The run key text; the same for every view of one run.
        std::string id() const { return run.key.description(); }

        bool operator==(const RunView&) const = default;
    };

    std::string version;
    std::string headline;
    bool enabled = false;
    /// In the engine's display order: position 1 is what phone commands call run 1.
    std::vector<RunView> runs;
    SystemSnapshot system;
    PowerPlan plan;
    std::optional<Date> stayAwakeUntil{};
    bool helperInstalled = false;
    /// "telegram", "ntfy", "file"; empty when no channel is set up.
    std::vector<std::string> remoteChannels;
    /// Sorted by ticket id.
    std::vector<ApprovalTicket> pendingApprovals;
    /// Whether systemd runs the service (and so restarts it); false when it
    /// was started without supervision. Absent from services that do not
    /// tell.
    std::optional<bool> supervised{};
    /// What actually holds the computer awake. Absent from services that do
    /// not tell: the plan alone then says whether it is held.
    std::optional<AwakeHold> awakeHold{};
    /// Why the service's configuration file is not in use ("… is not a valid
    /// configuration (…); the defaults are in force"); absent when it is.
    std::optional<std::string> configProblem{};
    /// That the phone's bot token or topic may have been read by other
    /// users, and how to replace them; absent once replaced, and from
    /// services that do not tell.
    std::optional<std::string> exposedSecrets{};
    /// Files of the service's own folders that the trust rule refused (the
    /// open runs, the frozen processes, the journal, the log): each why, and
    /// what the service does without it. Empty from services that do not tell.
    std::vector<std::string> fileProblems{};
    /// How many runs, the last in display order, were left out so the reply
    /// fits a client's line; 0 from services that do not tell.
    std::size_t runsLeftOut = 0;
    /// How many pending requests, the last by ticket id, were left out so
    /// the reply fits a client's line; 0 from services that do not tell.
    std::size_t pendingApprovalsLeftOut = 0;
    /// How many new runs were not opened, each counted once, because the
    /// open runs stand at their bound and none of them is idle; 0 from
    /// services that do not tell.
    std::size_t runsNotOpened = 0;
    /// How many of the runs not opened are each agent's, by agent identifier,
    /// for the agents the service counts apart; empty from services that do
    /// not tell.
    std::map<std::string, std::size_t> runsNotOpenedByAgent{};
    /// Why file activity is watched only in part ("only part of the working
    /// folders is watched: …"); absent when it is watched whole, and from
    /// services that do not tell.
    std::optional<std::string> fileWatchNote{};
    /// How many connections the service closed at once because it held as
    /// many as it keeps open; 0 from services that do not tell.
    std::size_t connectionsTurnedAway = 0;

    /// The most an encoded status takes once fitted: a reply line, with the
    /// response around the status, stays within a client's line limit.
    static constexpr std::size_t maxEncodedBytes = UnixSocketIO::maxLineBytes - 4096;

    /// Leaves out the last runs and the last holding reasons, as few as
    /// needed and as many of each, then the last pending requests, until the
    /// encoded status takes at most `bytes`: the runs left out are counted in
    /// `runsLeftOut`, the requests in `pendingApprovalsLeftOut`, and the
    /// reasons kept end with "… and N more".
    void fitWithin(std::size_t bytes);

    /// Past this many runs of one agent doing one thing, the holding reasons
    /// count them in one: "Codex: 998 runs working".
    static constexpr std::size_t reasonsNamedApart = 3;
    /// The most run lines the text shows: with the other lines, a screenful.
    static constexpr std::size_t maxRunLines = 12;

    /// Why the machine is held awake, in people's words: the plan's reasons
    /// in their order, a hold for a phone approval named after its agent,
    /// and more than `reasonsNamedApart` runs of one agent doing one thing
    /// counted in one, where the first of them stood.
    std::vector<std::string> holdingReasons() const;

    /// "Orvia can't keep this computer awake: <why>" while the plan keeps the
    /// computer from idle sleep but nothing that decides it holds; else none.
    std::optional<std::string> cannotKeepAwake() const;

    /// The plan keeps the computer from idle sleep, yet the service reports
    /// no lock or inhibitor in effect. False from a service that does not
    /// report what holds: the plan alone speaks for it then.
    bool nothingHolds() const;
    /// The plan keeps the computer from idle sleep and, as far as the
    /// service reports, something holds it.
    bool heldAwake() const { return plan.preventIdleSleep && !nothingHolds(); }

    /// What the user should know of the service's own state, a line each:
    /// the configuration problem, the phone secrets that may have been read,
    /// each refused file, the file-watch note and the runs not opened. The
    /// status text and the tray's panel show the same lines.
    std::vector<std::string> notes() const;

    /// The headline, the sentence of `cannotKeepAwake`, a line when the
    /// service runs without supervision, the `notes()`, one line per run and
    /// "… and N more runs" for those not shown, then the holding reasons
    /// (said to be wanted, not held, while nothing holds), "… and N more
    /// pending requests" for those left out, and the stay-awake end (a short
    /// local time of day); pieces of outside text (folder names) are as they
    /// came. Up to `maxRunLines` runs show in list order; past it, the most
    /// recently heard of each agent's runs first, then the most recently
    /// heard of the rest, listed most recently heard first (ties by run key)
    /// and numbered by their place in the list.
    std::vector<std::string> textLines() const;
    /// "… and 3 more runs", "… and 1 more run".
    static std::string leftOutText(std::size_t count);
    /// "3 new Codex runs not opened: the 1000 open runs all work, wait for
    /// you or are paused; end the sessions you do not need, and they open at
    /// their next event", naming each agent of `byAgent` with its count when
    /// there are several, and none when it is empty.
    static std::string notOpenedText(std::size_t count, const std::map<std::string, std::size_t>& byAgent = {});
    /// "… and 2 more pending requests", "… and 1 more pending request".
    static std::string requestsLeftOutText(std::size_t count);
    /// `textLines()` joined with "\n".
    std::string renderText() const;

    /// What the text says of a service that runs without supervision.
    static constexpr const char* unsupervisedNote =
        "Runs outside systemd, so nothing restarts it if it stops (`loginctl enable-linger`, or logging in to a "
        "desktop, lets systemd run it)";

    bool operator==(const DaemonStatus&) const = default;
};

template <> struct JSONCoder<DaemonStatus::RunView> {
    static Json encode(const DaemonStatus::RunView& view);
    static DaemonStatus::RunView decode(const Json& value);
};

template <> struct JSONCoder<DaemonStatus> {
    static Json encode(const DaemonStatus& status);
    static DaemonStatus decode(const Json& value);
};

} // namespace orvia
