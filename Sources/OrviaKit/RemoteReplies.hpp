#pragma once

// Every message the service sends back to the phone. Pure functions: they
// read only their arguments (and the user's locale for times of day) and
// never fail. Outside text is written as the terminal shows it, then
// escaped, before it enters the HTML; button labels are plain text, outside
// text in them written as the terminal shows it; commands are plain text.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaCore/AgentKind.hpp"
#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/PowerPlan.hpp"
#include "OrviaCore/RemoteReply.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaCore/Run.hpp"
#include "OrviaCore/SystemSnapshot.hpp"
#include "OrviaKit/DaemonStatus.hpp"

namespace orvia::RemoteReplies {

// --- Overview messages ------------------------------------------------------

/// The report lengths offered as buttons, in hours.
inline constexpr std::array<int64_t, 4> reportPeriods{12, 24, 72, 168};

/// The status message. `note` is HTML the caller built and goes in unescaped.
/// Runs are numbered in the order of `status.runs`, which must be the order
/// the service resolves run numbers against.
RemoteReply status(const DaemonStatus& status, const std::optional<std::string>& note, Date now);

/// The activity report for the last `hours` hours.
RemoteReply report(const Report& report, int64_t hours);

RemoteReply help();

/// The answer to a text that no command matched.
RemoteReply unknown(std::string_view text);

/// The answer to a run target that matched no run.
RemoteReply noMatch(std::string_view target);

/// "Last 12 hours", "Last hour", "Last 3 days".
std::string period(int64_t hours);

/// "<b>Claude</b> · website" (HTML).
std::string name(const AgentKind& agent, const std::optional<std::string>& folder);

/// One line (HTML) about what the run does now.
std::string runLine(const Run& run, Date now);

/// Power, heat, lid and network at a glance; plain text.
std::string machineLine(const SystemSnapshot& system, const PowerPlan& plan);

// --- Answers to commands ----------------------------------------------------

/// The computer is wanted awake, yet no lock or inhibitor holds it; with why,
/// when the service knows.
struct NotHeld {
    std::optional<std::string> problem{};
    bool operator==(const NotHeld&) const = default;
};

/// Present exactly when `status.nothingHolds()`.
std::optional<NotHeld> notHeld(const DaemonStatus& status);

/// Each answer that would say the computer is kept awake says instead that it
/// is wanted awake but not held while `notHeld` is present.
RemoteReply stayAwake(int64_t minutes, Date until, const std::optional<NotHeld>& notHeld = std::nullopt);
/// The stay-awake hold ended: the computer can sleep only when the plan of
/// `status`, the state after the release, holds nothing; otherwise what
/// still holds it, said to be wanted but not held while nothing does.
RemoteReply released(const DaemonStatus& status);
/// Asks before sleeping while `working` agents work.
RemoteReply confirmSleep(int64_t working);
RemoteReply sleeping();
RemoteReply cancelled();
RemoteReply enabled(bool on, const std::optional<NotHeld>& notHeld = std::nullopt);

// --- Approvals and questions ------------------------------------------------

/// Stamps the asking message with the outcome for `tool`.
RemoteReply approval(bool approved, std::string_view tool);
/// For a button of a request that no longer waits.
RemoteReply approvalGone();
/// How a request ended with no answer from the phone.
enum class Unanswered {
    /// It waits at the computer now: "💻 Waiting at the computer".
    atComputer,
    /// Its time ran out: "⌛️ Timed out".
    timedOut,
    /// Nobody waits for it any more: "⌛️ Expired".
    gone,
};
/// Stamps a request's message with how it ended unanswered.
RemoteReply unanswered(Unanswered how);
/// The buttons a question offers after its options and Done: "Other" (a
/// typed answer) and "At the computer", in that order.
struct QuestionExtras {
    bool other = true;
    bool atComputer = true;
};
/// Question `index` (0-based) of a question ticket, with the options whose
/// indexes are in `selected` marked when several may be chosen. An index
/// outside the ticket gives `approvalGone()`.
RemoteReply question(const ApprovalTicket& ticket, int64_t index, const std::set<int64_t>& selected,
                     QuestionExtras extras = {});
/// The layouts of question `index` a channel may show, most buttons first:
/// every option a button and Done for a multi-select, then "Other" and "At
/// the computer", then "At the computer" alone, then neither. None when the
/// index is outside the ticket or its options read alike (`optionsTellApart`).
std::vector<RemoteReply> questionLayouts(const ApprovalTicket& ticket, int64_t index,
                                         const std::set<int64_t>& selected);
/// Whether a reader can tell every option's button from the others', as
/// `question` labels them (`UnicodeText::lookalikeForm`), both as the label
/// is and as the button writes it out. False when that cannot be judged.
bool optionsTellApart(const AgentQuestion& question);
/// Whether the agent can tell the answers to the ticket's questions apart:
/// it keys them by the question's exact text.
bool questionsTellApart(const ApprovalTicket& ticket);
/// For a channel that cannot offer the ticket's questions: what they ask,
/// with no buttons, and where they can be answered (`elsewhere`, the
/// channels' names, then the computer). `noticesOnly`: the channel carries
/// notices only, and says why (`noticesOnly(_:)`).
RemoteReply questionElsewhere(const ApprovalTicket& ticket, const std::vector<std::string>& elsewhere,
                              bool noticesOnly = false);
/// For an answer sent from a channel the question was not offered on.
RemoteReply questionNotHere();
/// For an approval or denial sent from a channel the request was not sent to.
RemoteReply requestNotHere();
/// For an answer of the other form: an approval or denial of a question, an
/// option for a permission request.
RemoteReply notItsAnswer(bool question);
/// What an ntfy topic others may have read says of a request: it carries
/// notices only, where the request can be answered (as `questionElsewhere`),
/// and that replacing the topic answers here again. Plain text.
std::string noticesOnly(const std::vector<std::string>& elsewhere);
/// For a command sent through an ntfy topic others may have read that would
/// change what runs: nothing was changed.
RemoteReply notChangedFromNotices();
/// Asks for a typed answer to question `index`.
RemoteReply askForText(const ApprovalTicket& ticket, int64_t index);
/// What went to the agent: `answers` maps question text to answer text.
RemoteReply answered(const ApprovalTicket& ticket, const std::map<std::string, std::string>& answers);
RemoteReply answerAtMac();

} // namespace orvia::RemoteReplies
