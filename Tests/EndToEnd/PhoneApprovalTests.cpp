/*
 * Runs the service with a file as its phone channel and plays agents' hooks and the phone's
 * commands against it, end to end. A test first calls PhoneApproval::start, or
 * startWithMovableClock, which every other helper needs because they all go through service_. Hook
 * requests go out on their own threads through send or waitOn. Phone commands go over the
 * service's socket through phone. The checks then read the hooks' replies, the lines written to
 * the phone file, the status and the journal's approval lines. passTheDeadline only has an effect
 * after startWithMovableClock, which is what points the service's clock at the clock_ file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EndToEnd/ProcessTree.hpp"
#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaCore/JournalEntry.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/DaemonResponse.hpp"
#include "TestSupport/MockLogind.hpp"
#include "OrviaKitTests/SocketTestSupport.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

// The reply line a hook's request gets once its permission is approved on the phone; replyWithin
// compares it byte for byte.
const std::string allow = R"({"approval":{"_0":"allow"}})";
// A command over the socket comes from this computer (the application's
// Deny sends it so), and a denial from there carries its own words.
const std::string deniedHere = R"({"approval":{"_0":"deny","reason":"Denied in Orvia."}})";
// The reply when no decision reaches the hook. Here that happens at the deadline, when the user
// comes back, when the agent process ends, at shutdown, and when the ticket never leaves the
// machine.
const std::string noDecision = R"({"approval":{"_0":"noDecision"}})";

// Tickets are compared whole against the status's pendingApprovals, so every field set here must
// equal what the service reports back.
ApprovalTicket permission(const std::string& id, const std::string& session, const std::string& summary = "List files") {
    return ApprovalTicket{.id = id, .run = RunKey{AgentKind::claude(), session}, .toolName = "Bash", .summary = summary,
                          .cwd = "/w/app", .form = ApprovalTicket::currentForm};
}

// Same shape as permission, but for the question tool: the summary is empty and the questions are
// carried in the ticket.
ApprovalTicket question(const std::string& id, const std::string& session, std::vector<AgentQuestion> questions) {
    return ApprovalTicket{.id = id, .run = RunKey{AgentKind::claude(), session}, .toolName = "AskUserQuestion",
                          .summary = "", .cwd = "/w/app", .questions = std::move(questions),
                          .form = ApprovalTicket::currentForm};
}

// Counts matches that do not overlap, because the search resumes after the end of each match; for
// example, "aa" occurs twice in "aaaa", not three times.
std::size_t occurrences(const std::string& text, const std::string& fragment) {
    std::size_t count = 0;
    for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + fragment.size())) ++count;
    return count;
}

// Keeps the order of the tickets, so tests can compare against an ordered list of ids.
std::vector<std::string> ids(const std::vector<ApprovalTicket>& tickets) {
    std::vector<std::string> result;
    for (const auto& ticket : tickets) result.push_back(ticket.id);
    return result;
}

/// A service whose phone is the file channel, with the requests of agents
/// waiting on it and the phone's commands.
class PhoneApproval : public ::testing::Test {
protected:
    /// Starts the service, away from the machine unless `extra` says otherwise.
    ServiceUnderTest& start(std::map<std::string, std::string> extra = {{"ORVIA_FORCE_AWAY", "1"}}, bool phone = true) {
        // The phone file is added only when `phone` is true. Passing any `extra` replaces the
        // default map, so a map without ORVIA_FORCE_AWAY leaves the service free to decide for
        // itself whether the user is away.
        if (phone) extra["ORVIA_TEST_REMOTE"] = phone_.string();
        // emplace destroys any service already held before it builds the new one in the same home.
        service_.emplace(home_, extra);
        // EXPECT rather than ASSERT, so the reference is still returned and the failure is
        // reported by the test that uses it.
        EXPECT_TRUE(service_->ready());
        return *service_;
    }

    /// Sends `line` on its own connection; the reply comes when the service gives it.
    std::shared_future<std::string> send(const std::string& line) {
        // The request runs on its own thread because the service holds the reply until the ticket
        // is answered. share() lets the copy kept in hooks_ and the returned copy wait on the same
        // result.
        auto reply = std::async(std::launch::async, [this, line] { return service_->request(line, 30); }).share();
        // Kept until the service is gone, so a failing test never waits out the time-out.
        hooks_.push_back(reply);
        return reply;
    }

    /// Sends the ticket's hook request and waits until the ticket is pending.
    std::shared_future<std::string> waitOn(const ApprovalTicket& ticket, std::optional<pid_t> pid = std::nullopt) {
        // The optional pid goes into the request line; the agent-exit tests show that a ticket
        // sent with a pid is cancelled once that process ends.
        auto reply = send(ticketLine(ticket, pid));
        // The send is asynchronous, so the status is polled until the service has registered the
        // ticket. The reply is returned even when this expectation fails.
        EXPECT_TRUE(eventually([&] {
            auto pending = ids(status(*service_).pendingApprovals);
            return std::find(pending.begin(), pending.end(), ticket.id) != pending.end();
        })) << ticket.id;
        return reply;
    }

    /// The plain-text reply to a phone command, given over the service's
    /// socket as the application gives it.
    std::string phone(const std::string& text) {
        // Unlike send, this blocks the test until the service answers, which the phone's commands
        // always do at once.
        auto line = service_->request(OrviaJSON::encode(toJSON(DaemonRequest(DaemonRequest::RemoteCommand{text})), false));
        auto response = OrviaJSON::decode<DaemonResponse>(line);
        auto reply = std::get_if<DaemonResponse::Text>(&response);
        // Any other kind of response becomes text that contains the raw line, so a comparison
        // against the expected words fails and shows what actually came.
        return reply ? reply->text : "not a text reply: " + line;
    }

    std::vector<std::string> phoneLines() const { return channelLines(phone_); }

    /// Whether the phone has been sent `line` exactly once (waiting a moment for it).
    bool phoneGot(const std::string& line) const {
        // Requiring exactly one copy also catches a message sent to the phone twice; eventually
        // allows for the service writing the line a moment later.
        return eventually([&] {
            auto lines = phoneLines();
            return std::count(lines.begin(), lines.end(), line) == 1;
        });
    }

    // Reads the phone file once, without waiting, so it suits checks that something was never
    // sent.
    bool phoneGotAnything(const std::string& fragment) const {
        auto lines = phoneLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    }

    /// The journal's approval lines as "<run> <reason> <detail>".
    std::vector<std::string> approvalJournal() const {
        // Each approval entry becomes one string, such as "claude:p allow Bash", with "-" for any
        // missing run, reason or detail.
        std::vector<std::string> found;
        for (const auto& line : channelLines(home_.journal())) {
            auto entry = OrviaJSON::decode<JournalEntry>(line);
            if (entry.kind == JournalEntry::Kind::approval)
                found.push_back((entry.run ? entry.run->description() : "-") + " " + entry.reason.value_or("-") + " " + entry.detail.value_or("-"));
        }
        return found;
    }
    /// Whether the journal's approval lines come to be `expected`, in any
    /// order: the service may write them just after the hook has its reply.
    bool approvalJournalBecomes(std::vector<std::string> expected) const {
        // Sorting both sides makes the comparison ignore the order in which the service wrote the
        // lines.
        std::sort(expected.begin(), expected.end());
        return eventually([&] {
            auto found = approvalJournal();
            std::sort(found.begin(), found.end());
            return found == expected;
        });
    }

    // Blocks for 200 ms and is true only if the reply is still not ready after that, so every call
    // adds that much time to the test.
    static bool stillWaiting(const std::shared_future<std::string>& reply) {
        return reply.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    }

    /// The reply once it has come, within `limit`; empty when it has not.
    static std::string replyWithin(const std::shared_future<std::string>& reply,
                                   std::chrono::milliseconds limit = patience) {
        // An empty string never equals an expected JSON reply, so a reply that is late fails the
        // comparison and does not hang the test.
        return reply.wait_for(limit) == std::future_status::ready ? reply.get() : "";
    }

    /// Starts the service away from the machine with a wall clock the test
    /// moves, and the shortest wait for the phone (a minute).
    void startWithMovableClock() {
        // The service's wall clock is moved past the deadline instead of
        // waiting: libfaketime reads the offset from a file on every call,
        // and leaves the monotonic clock (timers, the hang watchdog) alone.
        const std::filesystem::path library = ORVIA_FAKETIME_LIBRARY;
        ASSERT_TRUE(std::filesystem::exists(library)) << "libfaketime is missing; scripts/setup installs it";
        // The offset starts at +0 before the service starts, so the service's clock reads the real
        // time until passTheDeadline moves it.
        std::ofstream(clock_) << "+0\n";
        start({{"ORVIA_FORCE_AWAY", "1"},
               {"LD_PRELOAD", library.string()},
               {"FAKETIME_TIMESTAMP_FILE", clock_.string()},
               {"FAKETIME_NO_CACHE", "1"},
               {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});

        // The whole configuration is read back and only the grace is changed, so SetConfig writes
        // every other setting back unchanged.
        auto config =
            std::get<DaemonResponse::Config>(OrviaJSON::decode<DaemonResponse>(service_->request(R"({"getConfig":{}})")))
                .config;
        config.policy.permissionGrace = 60;
        auto set = service_->request(OrviaJSON::encode(toJSON(DaemonRequest(DaemonRequest::SetConfig{config})), false));
        // Checks that the reply echoes the new grace, which shows the service took the setting.
        ASSERT_NE(set.find(R"("permissionGrace":60)"), std::string::npos) << set;
    }

    /// Moves the service's clock past the shortened grace, well short of the
    /// default five minutes; renamed into place so the service never reads
    /// half a file.
    void passTheDeadline() {
        // 75 seconds past the grace of 60 set in startWithMovableClock, and still under 300, so
        // only the shortened deadline can be what ends the wait.
        std::ofstream(home_.path() / "clock.new") << "+75\n";
        std::filesystem::rename(home_.path() / "clock.new", clock_);
    }

    /// The id of the one pending ticket, once there is one.
    std::string pendingID() {
        // Only the first pending ticket is read; the tests that use this have one ticket pending
        // at a time. Callers check for the empty id returned when none appears.
        std::string id;
        EXPECT_TRUE(eventually([&] {
            auto pending = status(*service_).pendingApprovals;
            if (pending.empty()) return false;
            id = pending[0].id;
            return true;
        }));
        return id;
    }

    /// Runs `orvia hook` for Claude Code's permission request to run `npm test`,
    /// telling `pid` its process id.
    std::future<ChildResult> hook(std::atomic<pid_t>& pid) {
        // The callback stores the hook's process id in the caller's atomic, so the test can signal
        // the real hook process. That atomic has to outlive the future, which is why callers keep
        // it until get().
        return std::async(std::launch::async, [this, &pid] {
            return runChild({toolPath(), "hook", "--agent", "claude"}, home_.environment(), kBashPayload, {}, false,
                            std::chrono::seconds(60), [&pid](pid_t started) { pid = started; });
        });
    }

    // The input Claude Code hands its PermissionRequest hook for a Bash command; every test that
    // calls hook() sends it.
    static constexpr const char* kBashPayload =
        R"({"session_id":"5e1f","transcript_path":"/home/u/.claude/projects/app/5e1f.jsonl","cwd":"/w/app",)"
        R"("permission_mode":"default","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
        R"("tool_input":{"command":"npm test","description":"Run the tests"}})";
    // The exact output the hook tool must print for an approval, checked byte for byte.
    static constexpr const char* kAllowOutput =
        R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";

    // Declared before phone_ and clock_, whose initialisers call home_.path(); members are
    // initialised in the order they are declared.
    ServiceHome home_;
    std::filesystem::path phone_ = home_.path() / "phone.txt";
    std::filesystem::path clock_ = home_.path() / "clock";
    // Declared before service_, so members are destroyed in reverse order and service_ goes first.
    // Its requests then end, and destroying these async futures does not wait out the request
    // time-out.
    std::vector<std::shared_future<std::string>> hooks_;
    std::optional<ServiceUnderTest> service_;
};

// Two tickets from different sessions are both pending at once; each is answered on the phone
// separately, and a second answer to either changes nothing.
TEST_F(PhoneApproval, APermissionWhileAwayWaitsForThePhoneWhichAnswersItOnce) {
    start();
    auto first = waitOn(permission("0a1b2c3d4e", "p"));
    auto second = waitOn(permission("5f6a7b8c9d", "q", "Remove build"));

    EXPECT_TRUE(phoneGot("[warning] Approve? | Claude in app wants to use Bash: / List files | buttons: "
                         "approve:0a1b2c3d4e, deny:0a1b2c3d4e"))
        << readFile(phone_);
    EXPECT_TRUE(phoneGot("[warning] Approve? | Claude in app wants to use Bash: / Remove build | buttons: "
                         "approve:5f6a7b8c9d, deny:5f6a7b8c9d"));
    EXPECT_TRUE(stillWaiting(first));
    EXPECT_TRUE(stillWaiting(second));
    auto current = status(*service_);
    // The pending tickets are listed in the order they were sent.
    EXPECT_EQ(current.pendingApprovals,
              (std::vector{permission("0a1b2c3d4e", "p"), permission("5f6a7b8c9d", "q", "Remove build")}));
    // One hold in the plan for each pending ticket, recognised by its reason's prefix.
    const auto holds = [&] {
        auto reasons = status(*service_).plan.reasons;
        return std::count_if(reasons.begin(), reasons.end(),
                             [](const std::string& reason) { return reason.starts_with("phone approval "); });
    };
    EXPECT_EQ(holds(), 2);
    // `orvia status` names the agents waiting on the phone, never the holds' ids.
    auto printed = runTool({"status"}, home_.environment());
    EXPECT_EQ(occurrences(printed.out, "Claude (app) waiting for your answer on the phone"), 2u) << printed.out;
    EXPECT_EQ(printed.out.find("phone approval"), std::string::npos) << printed.out;
    // The phone's own status lists both; the engine's "needs you" alert gave way to the messages above.
    auto listed = phone("/status");
    EXPECT_EQ(occurrences(listed, "Needs your OK: Bash for Claude"), 2u) << listed;
    EXPECT_FALSE(phoneGotAnything("needs you")) << readFile(phone_);

    // The phone's reply names the tool, and the hook waiting on that ticket gets the allow line
    // while the other ticket stays pending.
    EXPECT_EQ(phone("approve:0a1b2c3d4e"), "✅ Approved Bash");
    EXPECT_EQ(replyWithin(first), allow);
    EXPECT_TRUE(stillWaiting(second));
    // The hold may be released a moment after the hook has its reply, hence eventually.
    EXPECT_TRUE(eventually([&] { return holds() == 1; }));
    auto reasons = status(*service_).plan.reasons;
    EXPECT_NE(std::ranges::find(reasons, "phone approval 5f6a7b8c9d pending"), reasons.end());
    EXPECT_TRUE(approvalJournalBecomes({"claude:p allow Bash"})) << ::testing::PrintToString(approvalJournal());

    // Approving again, or denying what was approved, changes nothing.
    for (const auto* again : {"approve:0a1b2c3d4e", "deny:0a1b2c3d4e"})
        EXPECT_EQ(phone(again), "⌛️ That request was already answered or timed out.") << again;
    // An exact comparison made right after the repeated commands: if they had added a journal
    // line, this would differ.
    EXPECT_EQ(approvalJournal(), (std::vector<std::string>{"claude:p allow Bash"}));

    // The slash form "/deny <id>" works as the deny button does, and the hook gets the denial
    // carrying its own words.
    EXPECT_EQ(phone("/deny 5f6a7b8c9d"), "⛔️ Denied Bash");
    EXPECT_EQ(replyWithin(second), deniedHere);
    EXPECT_TRUE(approvalJournalBecomes({"claude:p allow Bash", "claude:q deny Bash"}))
        << ::testing::PrintToString(approvalJournal());
    EXPECT_TRUE(status(*service_).pendingApprovals.empty());
    EXPECT_EQ(holds(), 0);
}

// In each case the ticket stays at the machine, so a plain blocking request returns noDecision at
// once and nothing reaches the phone.
TEST_F(PhoneApproval, ATicketThatStaysAtTheMachineIsAnsweredAtOnceAndNeverSent) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool phone;
        std::optional<std::string> config;
    };
    // Each case changes exactly one thing: no phone channel, no forced absence, or phone approvals
    // turned off in the configuration.
    const std::vector<Case> cases{
        {"no channel", {{"ORVIA_FORCE_AWAY", "1"}}, false, std::nullopt},
        // No session bus answers: lid open, screen unlocked, no idle time.
        {"the user at the machine", {}, true, std::nullopt},
        {"phone approvals turned off", {{"ORVIA_FORCE_AWAY", "1"}}, true, R"({"remote":{"remoteApprovals":false}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHome home;
        auto file = home.path() / "phone.txt";
        auto environment = c.environment;
        if (c.phone) environment["ORVIA_TEST_REMOTE"] = file.string();
        if (c.config) {
            // Written before the service starts, so the service reads it at start-up.
            std::ofstream(home.config()) << *c.config;
            std::filesystem::permissions(home.config(), std::filesystem::perms(0600));
        }
        // A fresh home per case, so no ticket, run or configuration carries over from the case
        // before.
        ServiceUnderTest service(home, environment);
        ASSERT_TRUE(service.ready());

        EXPECT_EQ(service.request(ticketLine(permission("0a1b2c3d4e", "p"))), noDecision);
        auto current = status(service);
        EXPECT_TRUE(current.pendingApprovals.empty());
        EXPECT_EQ(readFile(file).find("Approve?"), std::string::npos) << readFile(file);
        // The agent's event still reached the engine.
        ASSERT_EQ(current.runs.size(), 1u);
        // The ticket is not held, but its run still shows as waiting in the engine.
        EXPECT_EQ(current.runs[0].run.status, RunStatus::waiting);
    }
}

// Both kinds of ticket end at the shortened deadline, each with its own timed-out message to the
// phone.
TEST_F(PhoneApproval, TheDeadlineAnswersNoDecisionAndTellsThePhone) {
    startWithMovableClock();
    auto asked = waitOn(permission("0a1b2c3d4e", "p"));
    auto questioned = waitOn(question("5f6a7b8c9d", "q", {AgentQuestion{.question = "Which?", .options = {{"A"}, {"B"}}}}));
    EXPECT_TRUE(stillWaiting(asked));

    passTheDeadline();
    EXPECT_EQ(replyWithin(asked), noDecision);
    EXPECT_EQ(replyWithin(questioned), noDecision);
    EXPECT_TRUE(phoneGot("[warning] Approval timed out | Claude in app is now waiting at the computer to use Bash. | buttons: "))
        << readFile(phone_);
    EXPECT_TRUE(phoneGot("[warning] Question timed out | Claude in app is now waiting at the computer for your answer. | buttons: "));
    // The reason "fallback" records that the decision went back to the computer.
    EXPECT_TRUE(approvalJournalBecomes({"claude:p fallback Bash", "claude:q fallback AskUserQuestion"}))
        << ::testing::PrintToString(approvalJournal());
    EXPECT_TRUE(status(*service_).pendingApprovals.empty());
}

// Pending questions carry their whole text: with two of megabytes the
// status leaves the last out and says so, and `orvia status` still answers.
TEST_F(PhoneApproval, StatusAnswersWithQuestionsOfMegabytesPendingAndCountsTheOneLeftOut) {
    // Two questions of 2,500,000 characters each, about five million in all, are pending together.
    start();
    const std::string text(2'500'000, 'q');
    for (const char* id : {"0a1b2c3d4e", "5f6a7b8c9d"})
        send(ticketLine(question(id, id, {AgentQuestion{.question = text, .options = {{"A"}, {"B"}}}})));
    // Both "is asking" lines on the phone show that both questions are pending; send is used
    // instead of waitOn, so the status is not polled while they arrive.
    ASSERT_TRUE(eventually([&] {
        auto lines = phoneLines();
        return std::ranges::count_if(lines, [](const std::string& line) {
                   return line.find("is asking") != std::string::npos;
               }) == 2;
    }));

    const auto result = runTool({"status"}, home_.environment());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The last question is left out and counted, as in "… and 1 more pending request".
    EXPECT_NE(result.out.find("\n\u2026 and 1 more pending request\n"), std::string::npos) << result.out.substr(0, 2000);
}

// The user's absence comes from a logind session on a mock system bus; when the session's hints
// change back, the ticket ends without any message to the phone.
TEST_F(PhoneApproval, TheUserComingBackEndsWaitingTicketsWithoutAPhoneMessage) {
    MockLogind logind;
    auto session = logind.addSession("c1", ::getuid(), "x11");
    auto tenMinutesAgo = std::chrono::duration_cast<std::chrono::microseconds>(
        (std::chrono::system_clock::now() - std::chrono::minutes(10)).time_since_epoch());
    logind.setSessionHints(session, true, tenMinutesAgo.count(), true);
    // No ORVIA_FORCE_AWAY here, so the service judges absence from the mock session alone.
    start({{"DBUS_SYSTEM_BUS_ADDRESS", logind.bus().address()}});
    // The service has to see the locked screen before it sends a ticket to the phone.
    ASSERT_TRUE(eventually([&] { return status(*service_).system.screenLocked; }));

    auto reply = waitOn(permission("0a1b2c3d4e", "p"));
    EXPECT_TRUE(phoneGot("[warning] Approve? | Claude in app wants to use Bash: / List files | buttons: "
                         "approve:0a1b2c3d4e, deny:0a1b2c3d4e"));
    EXPECT_TRUE(stillWaiting(reply));

    // These hints are what the test changes to stand for the user coming back; they end the wait
    // with noDecision.
    logind.setSessionHints(session, false, 0, false);
    EXPECT_EQ(replyWithin(reply), noDecision);
    EXPECT_TRUE(approvalJournalBecomes({"claude:p fallback Bash"})) << ::testing::PrintToString(approvalJournal());
    EXPECT_FALSE(phoneGotAnything("timed out")) << readFile(phone_);
    EXPECT_TRUE(status(*service_).pendingApprovals.empty());
}

// Three questions are answered in order on the phone, including a typed answer and multiple picks,
// and the hook gets all three answers at once.
TEST_F(PhoneApproval, QuestionsAnsweredOnThePhoneGiveTheHookEveryAnswer) {
    start();
    auto ticket = question("0a1b2c3d4e", "p",
                           {AgentQuestion{.question = "Which database?", .options = {{"Postgres"}, {"SQLite"}}},
                            AgentQuestion{.question = "Branch name?", .options = {{"main"}, {"dev"}}},
                            AgentQuestion{.question = "Which checks?",
                                          .options = {{"lint"}, {"unit"}, {"e2e"}},
                                          .multiSelect = true}});
    auto reply = waitOn(ticket);
    EXPECT_TRUE(phoneGot("[info]  | ❓ Claude · app is asking · 1 of 3 /  / Which database? /  / 1. Postgres / 2. SQLite /  / "
                         "Tap an answer. | buttons: answer 0a1b2c3d4e 0 0, answer 0a1b2c3d4e 0 1, "
                         "answer 0a1b2c3d4e 0 other, answer 0a1b2c3d4e 0 mac"))
        << readFile(phone_);

    // Answering the first question replies with the next question's text.
    EXPECT_NE(phone("answer 0a1b2c3d4e 0 1").find("Branch name?"), std::string::npos);
    // A button of the question already answered.
    EXPECT_EQ(phone("answer 0a1b2c3d4e 0 0"), "Already answered.");

    // "other" asks for a typed answer to the second question.
    EXPECT_EQ(phone("answer 0a1b2c3d4e 1 other"), "✍️ Type your answer\nBranch name?");
    // A command typed while the answer is awaited is carried out as a command.
    EXPECT_NE(phone("off").find("Orvia is off"), std::string::npos);
    // The command was carried out: the engine is off and the configuration file says so. The
    // pending question still goes on afterwards.
    EXPECT_FALSE(status(*service_).enabled);
    EXPECT_NE(readFile(home_.config()).find(R"("enabled": false)"), std::string::npos);
    // Surrounding spaces and the line break are trimmed, so the recorded answer is
    // "feature/phone".
    EXPECT_NE(phone("  feature/phone \n").find("Which checks?"), std::string::npos);

    // Picks on the multi-select question: 2 and 0 select e2e and lint, and 1 picked twice is
    // cleared again. The result lists options in their own order: "lint, e2e".
    for (const auto* pick : {"answer 0a1b2c3d4e 2 2", "answer 0a1b2c3d4e 2 0", "answer 0a1b2c3d4e 2 1",
                             "answer 0a1b2c3d4e 2 1"})
        phone(pick);
    // The hook keeps waiting until "done" is sent.
    EXPECT_TRUE(stillWaiting(reply));
    auto summary = phone("answer 0a1b2c3d4e 2 done");
    EXPECT_NE(summary.find("Sent to Claude"), std::string::npos) << summary;

    // The answers are keyed by question text, with the typed answer and the multiple picks in
    // their final form.
    EXPECT_EQ(replyWithin(reply),
              R"({"answers":{"_0":{"Branch name?":"feature/phone","Which checks?":"lint, e2e","Which database?":"SQLite"}}})");
    EXPECT_TRUE(approvalJournalBecomes({"claude:p answered AskUserQuestion"}))
        << ::testing::PrintToString(approvalJournal());
    // After the answer has been sent, its buttons count as already answered.
    EXPECT_EQ(phone("answer 0a1b2c3d4e 2 done"), "⌛️ That request was already answered or timed out.");
}

// The ticket of the agent that ended is cancelled, while the ticket tied to the test's own live
// process stays pending.
TEST_F(PhoneApproval, AnAgentThatExitsHasItsTicketsCancelledWithinATick) {
    start();
    OwnedProcess agent({"/bin/sleep", "300"}, {}, home_.path() / "agent.log");
    // The agent's pid is sent with the ticket, which lets the service watch that process.
    auto gone = waitOn(permission("0a1b2c3d4e", "p"), agent.pid());
    auto alive = waitOn(permission("5f6a7b8c9d", "q"), ::getpid());

    agent.stop();
    // The next tick notices: one comes every five seconds.
    EXPECT_EQ(replyWithin(gone), noDecision);
    EXPECT_TRUE(stillWaiting(alive));
    EXPECT_EQ(ids(status(*service_).pendingApprovals), (std::vector<std::string>{"5f6a7b8c9d"}));
    EXPECT_FALSE(phoneGotAnything("timed out"));
}

TEST_F(PhoneApproval, AZombieAgentHasItsTicketsCancelledWithinATick) {
    start();
    // The agent's parent (the shell, replaced by sleep) never reaps it.
    const auto pidFile = home_.path() / "agent.pid";
    // The shell starts one sleep in the background, writes its pid to the file and then execs
    // another sleep. The first sleep's parent therefore never waits for it, and once killed it
    // stays a zombie.
    OwnedProcess parent({"/bin/sh", "-c", "/bin/sleep 300 & echo $! > '" + pidFile.string() + "'; exec /bin/sleep 300"}, {},
                        home_.path() / "agent.log");
    pid_t agent = 0;
    // Polled until the file holds a positive pid, because the shell writes it a little after it
    // starts.
    ASSERT_TRUE(eventually([&] { return (agent = std::atoi(readFile(pidFile).c_str())) > 0; }));
    auto gone = waitOn(permission("0a1b2c3d4e", "p"), agent);

    ::kill(agent, SIGKILL);
    // The agent is dead but not reaped; the service must still treat it as gone.
    ASSERT_TRUE(eventually([&] { return processState(agent) == 'Z'; }));
    EXPECT_EQ(replyWithin(gone), noDecision);
    EXPECT_TRUE(status(*service_).pendingApprovals.empty());
}

TEST_F(PhoneApproval, AHookThatHangsUpHasItsTicketCancelledAtOnce) {
    start();
    // A bare connection with no reader, so the test can close it while the ticket is pending.
    auto connection = rawConnection(home_.socket());
    ASSERT_TRUE(UnixSocketIO::writeAll(connection.get(), ticketLine(permission("0a1b2c3d4e", "p")) + "\n"));
    ASSERT_EQ(pendingID(), "0a1b2c3d4e");
    const auto held = [&] {
        auto reasons = status(*service_).plan.reasons;
        return std::ranges::find(reasons, "phone approval 0a1b2c3d4e pending") != reasons.end();
    };
    ASSERT_TRUE(held());

    // The agent gives up waiting (its own time-out, Esc, or it quit).
    connection.reset();
    // Well within a second when the machine is quiet; the ticket otherwise
    // waited out its whole deadline, five minutes, far past this wait.
    EXPECT_TRUE(eventually([&] { return status(*service_).pendingApprovals.empty() && !held(); }));
    // The service logs the reason for the cancellation.
    EXPECT_TRUE(service_->logged("approval 0a1b2c3d4e cancelled: its hook hung up"));
    EXPECT_EQ(phone("approve:0a1b2c3d4e"), "⌛️ That request was already answered or timed out.");
    // A cancellation after a hang-up writes no approval line to the journal.
    EXPECT_TRUE(approvalJournal().empty());
}

// Whether the phone's answer comes while the hook is stopped or after it continues, the hook
// prints the allow output once it runs again.
TEST_F(PhoneApproval, AHookStoppedAndContinuedStillHandsOnThePhonesAnswer) {
    // A paused run stops the hook waiting in it; so do Ctrl-Z and fg.
    struct Case {
        int stop;
        bool approveWhileStopped;
    };
    // Both stop signals, each with the approval before and after continuing.
    const Case cases[] = {{SIGSTOP, true}, {SIGSTOP, false}, {SIGTSTP, true}, {SIGTSTP, false}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << strsignal(c.stop) << (c.approveWhileStopped ? ", approved while stopped" : ""));
        std::atomic<pid_t> pid = 0;
        auto waiting = hook(pid);
        const std::string id = pendingID();
        ASSERT_FALSE(id.empty());

        ::kill(pid, c.stop);
        // 'T' means the hook is stopped; only then is the phone's answer or the SIGCONT sent.
        ASSERT_TRUE(eventually([&] { return processState(pid) == 'T'; }));
        if (c.approveWhileStopped) {
            EXPECT_EQ(phone("approve:" + id), "✅ Approved Bash");
        }
        ::kill(pid, SIGCONT);
        ASSERT_TRUE(eventually([&] { return processState(pid) != 'T'; }));
        if (!c.approveWhileStopped) {
            EXPECT_EQ(phone("approve:" + id), "✅ Approved Bash");
        }

        // get() waits until the hook tool has exited.
        auto result = waiting.get();
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, kAllowOutput); // byte for byte
    }
}

// The ticket ends at the deadline while the hook is stopped; once continued, the hook exits 0 and
// prints nothing.
TEST_F(PhoneApproval, AHookStoppedPastTheDeadlinePassesTheAgentThroughOnceContinued) {
    startWithMovableClock();
    std::atomic<pid_t> pid = 0;
    auto waiting = hook(pid);
    ASSERT_FALSE(pendingID().empty());
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(eventually([&] { return processState(pid) == 'T'; }));
    passTheDeadline();
    // The service drops the ticket without waiting for the stopped hook.
    ASSERT_TRUE(eventually([&] { return status(*service_).pendingApprovals.empty(); }));

    ::kill(pid, SIGCONT);
    auto result = waiting.get();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;
    // Empty output, unlike kAllowOutput: the hook gives the agent no decision.
    EXPECT_EQ(result.out, "");
}

// SIGTERM answers both waiting hooks with noDecision, and the service then exits with status 0.
TEST_F(PhoneApproval, ShutdownAnswersEveryWaitingHookBeforeTheServiceExits) {
    auto& service = start();
    auto asked = waitOn(permission("0a1b2c3d4e", "p"));
    auto questioned = waitOn(question("5f6a7b8c9d", "q", {AgentQuestion{.question = "Which?", .options = {{"A"}}}}));

    service.signal(SIGTERM);
    EXPECT_EQ(replyWithin(asked), noDecision);
    EXPECT_EQ(replyWithin(questioned), noDecision);
    EXPECT_EQ(service.waitExit(), 0);
}

TEST_F(PhoneApproval, TheHookToolPrintsTheAgentsAnswerFromThePhone) {
    // Payloads as Claude Code hands them to its PermissionRequest hook.
    struct Case {
        const char* name;
        std::string payload;
        std::string phoneLine;             // "ID" stands for the ticket's id
        std::vector<std::string> commands; // so does it here
        std::string output;
    };
    const std::vector<Case> cases{
        {"a shell command approved",
         R"({"session_id":"5e1f","transcript_path":"/home/u/.claude/projects/app/5e1f.jsonl","cwd":"/w/app",)"
         R"("permission_mode":"default","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
         R"("tool_input":{"command":"npm test","description":"Run the tests"},)"
         R"("permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm test"}],)"
         R"("behavior":"allow","destination":"localSettings"}]})",
         "[warning] Approve? | Claude in app wants to use Bash: / npm test / description: Run the tests | buttons: "
         "approve:ID, deny:ID",
         {"approve:ID"},
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
        {"a question answered",
         R"({"session_id":"5e1f","transcript_path":"/home/u/.claude/projects/app/5e1f.jsonl","cwd":"/w/app",)"
         R"("permission_mode":"default","hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion",)"
         R"("tool_input":{"questions":[{"question":"Which database?","header":"Database",)"
         R"("options":[{"label":"Postgres","description":"The server"},{"label":"SQLite","description":"A file"}],)"
         R"("multiSelect":false}]}})",
         "[info]  | ❓ Claude · app is asking /  / Database / Which database? /  / 1. Postgres /      The server / "
         "2. SQLite /      A file /  / Tap an answer. | buttons: answer ID 0 0, answer ID 0 1, answer ID 0 other, "
         "answer ID 0 mac",
         {"answer ID 0 1"},
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":{"Which database?":"SQLite"},)"
         R"("questions":[{"header":"Database","multiSelect":false,"options":[{"description":"The server","label":"Postgres"},)"
         R"({"description":"A file","label":"SQLite"}],"question":"Which database?"}]}},"hookEventName":"PermissionRequest"}})"},
    };
    // One service for both cases: each hook's ticket is answered before hook.get() returns, so
    // pendingID sees only the next case's ticket.
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hook = std::async(std::launch::async, [&] {
            return runTool({"hook", "--agent", "claude"}, home_.environment(), c.payload);
        });
        const std::string id = pendingID();
        ASSERT_FALSE(id.empty());
        // Every "ID" is replaced, and the search resumes after the id just inserted; "approve:ID,
        // deny:ID" gets two replacements.
        const auto withID = [&](std::string text) {
            for (auto at = text.find("ID"); at != std::string::npos; at = text.find("ID", at + id.size()))
                text.replace(at, 2, id);
            return text;
        };
        EXPECT_TRUE(phoneGot(withID(c.phoneLine))) << readFile(phone_);
        // The phone's replies are not checked here; what counts is the hook tool's output.
        for (const auto& command : c.commands) phone(withID(command));
        auto result = hook.get();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.output); // byte for byte, no line break added
    }
}

} // namespace
} // namespace orvia::testing
