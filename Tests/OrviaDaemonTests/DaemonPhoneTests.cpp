#include <algorithm>
#include <functional>
#include <fstream>

#include "DaemonFixture.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/RemoteReplies.hpp"

namespace orvia::testing {
namespace {

/// A service with the file channel whose user is away from the machine.
struct DaemonPhoneTest : DaemonFixture {
    std::vector<DaemonResponse> responses;

    void SetUp() override {
        forceAway = true;
        testRemote = "";
        build();
    }

    RecordingChannel& channel() { return *made.back(); }

    static ApprovalTicket permission(const std::string& id = "a1b2c3d4e5") {
        return ApprovalTicket{.id = id,
                              .run = kRunA,
                              .toolName = "Bash",
                              .summary = "Run ls -la",
                              .cwd = "/home/me/project",
                              .questions = std::nullopt,
                              .form = ApprovalTicket::currentForm};
    }

    /// Two questions: one choice of three, then several of three.
    static ApprovalTicket questions() {
        auto ticket = permission("f0f0f0f0f0");
        ticket.toolName = "AskUserQuestion";
        ticket.questions = std::vector<AgentQuestion>{
            {.question = "Which database?", .options = {{"Postgres"}, {"SQLite"}, {"MySQL"}}, .multiSelect = false},
            {.question = "Which extras?", .options = {{"Cache"}, {"Auth"}, {"Logs"}}, .multiSelect = true},
        };
        return ticket;
    }

    void ask(const ApprovalTicket& ticket) { hook({event(AgentEvent::Kind::permissionRequested, kRunA, now())}, ticket, &responses); }

    std::vector<std::string> journalReasons() {
        std::vector<std::string> reasons;
        std::ifstream file(folder.path() / "journal.jsonl");
        for (std::string line; std::getline(file, line);) {
            auto entry = Json::parse(line);
            if (entry.value("kind", "") == "approval") reasons.push_back(entry.value("reason", ""));
        }
        return reasons;
    }
};

TEST_F(DaemonPhoneTest, PermissionGoesToThePhoneAndWaitsForTheAnswer) {
    ask(permission());

    EXPECT_TRUE(responses.empty());
    ASSERT_FALSE(channel().sent.empty());
    EXPECT_EQ(channel().sent[0],
              "[warning] Approve? | Claude in project wants to use Bash:\nRun ls -la | approve:a1b2c3d4e5 deny:a1b2c3d4e5");
    // The engine's own permission alert for the run gives way to the phone's message.
    auto mentions = std::count_if(channel().sent.begin(), channel().sent.end(),
                                  [](const std::string& line) { return line.find("Bash") != std::string::npos; });
    EXPECT_EQ(mentions, 1);
    EXPECT_TRUE(daemon->engine().holds().contains("phone approval a1b2c3d4e5 pending"));
}

TEST_F(DaemonPhoneTest, TheSleepLocksNameTheWaitingAgentNeverTheHoldsID) {
    ask(permission());
    ASSERT_FALSE(power->applied.empty());
    const auto& plan = power->applied.back();
    EXPECT_TRUE(plan.preventIdleSleep);
    EXPECT_NE(std::find(plan.reasons.begin(), plan.reasons.end(), "Claude (project) waiting for your answer on the phone"),
              plan.reasons.end());
    for (const auto& reason : plan.reasons) EXPECT_EQ(reason.find("phone approval"), std::string::npos) << reason;
    EXPECT_EQ(daemon->appliedPlan().reasons, daemon->engine().plan().reasons) << "the engine's own plan keeps its ids";
}

TEST_F(DaemonPhoneTest, ApproveAndDenyAnswerTheHookOnceAndJournalIt) {
    struct Case {
        std::string command;
        ApprovalDecision decision;
        std::string reason;
    };
    for (const auto& c : std::vector<Case>{{"approve:a1b2c3d4e5", ApprovalDecision::allow, "allow"},
                                           {"deny:a1b2c3d4e5", ApprovalDecision::deny, "deny"}}) {
        SCOPED_TRACE(c.command);
        std::filesystem::remove(folder.path() / "journal.jsonl");
        responses.clear();
        ask(permission());

        auto reply = daemon->handleRemote(c.command);
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0], DaemonResponse{DaemonResponse::Approval{c.decision}});
        EXPECT_EQ(reply, RemoteReplies::approval(c.decision == ApprovalDecision::allow, "Bash"));
        EXPECT_EQ(journalReasons(), std::vector<std::string>{c.reason});
        EXPECT_FALSE(daemon->engine().holds().contains("phone approval a1b2c3d4e5 pending"));

        // A second press finds nothing waiting and changes nothing.
        EXPECT_EQ(daemon->handleRemote(c.command), RemoteReplies::approvalGone());
        EXPECT_EQ(responses.size(), 1u);
        EXPECT_EQ(journalReasons().size(), 1u);
    }
}

// An answer on the phone, a denial as much as an approval, ends the run's
// wait: its next request, kept at this computer, says "needs you" again.
TEST_F(DaemonPhoneTest, AfterAnAnswerOnThePhoneTheNextRequestKeptHereSaysItNeedsYou) {
    for (const std::string command : {"deny:a1b2c3d4e5", "approve:a1b2c3d4e5"}) {
        SCOPED_TRACE(command);
        build();
        ask(permission());
        daemon->handleRemote(command);
        ASSERT_EQ(daemon->engine().runs().at(kRunA).status, RunStatus::working);
        channel().sent.clear();
        notifications.clear();

        auto cut = permission("b2c3d4e5f6");
        cut.cut = true;
        responses.clear();
        ask(cut);
        EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::noDecision}});
        ASSERT_EQ(notifications.size(), 1u);
        EXPECT_EQ(notifications[0].title, "Claude needs you");
        ASSERT_EQ(channel().sent.size(), 1u);
        EXPECT_NE(channel().sent[0].find("Claude needs you"), std::string::npos) << channel().sent[0];
    }
}

TEST_F(DaemonPhoneTest, DenialTellsTheAgentWhereItWasGiven) {
    struct Case {
        std::string name;
        std::function<void(DaemonPhoneTest&)> press;
        DaemonResponse expected;
    };
    const std::vector<Case> cases{
        // The application's buttons send the phone's command over the socket.
        {"deny at this computer",
         [](DaemonPhoneTest& test) { test.request(R"({"remoteCommand":{"_0":"deny:a1b2c3d4e5"}})"); },
         DaemonResponse::Approval{ApprovalDecision::deny, "Denied in Orvia."}},
        {"deny on the phone", [](DaemonPhoneTest& test) { test.daemon->handleRemote("deny:a1b2c3d4e5"); },
         DaemonResponse::Approval{ApprovalDecision::deny}},
        {"allow at this computer",
         [](DaemonPhoneTest& test) { test.request(R"({"remoteCommand":{"_0":"approve:a1b2c3d4e5"}})"); },
         DaemonResponse::Approval{ApprovalDecision::allow}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        responses.clear();
        ask(permission());
        c.press(*this);
        EXPECT_EQ(responses, std::vector<DaemonResponse>{c.expected});
    }
}

TEST_F(DaemonPhoneTest, TicketStaysAtTheMachineWithoutAwayUserOrChannel) {
    daemon.reset();
    forceAway = false;
    snapshot.userIdleSeconds = 10;
    build();
    ask(permission());
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::noDecision}});
    EXPECT_TRUE(made.back()->sent.empty());
    EXPECT_TRUE(daemon->approvals().tickets().empty());

    forceAway = true;
    responses.clear();
    setConfig([](OrviaConfig& config) { config.remote.remoteApprovals = false; });
    ask(permission());
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::noDecision}});
}

// What the phone shows of a command is what runs: a request no channel can
// show whole is never approved there.
TEST_F(DaemonPhoneTest, ARequestAChannelCannotShowWholeStaysAtTheMachine) {
    auto ticket = permission();
    ticket.summary = "rm \u202Etxt.exe \x1b[31m";
    const std::string body = "Claude in project wants to use Bash:\nrm \\u202etxt.exe \\u001b[31m";
    channel().longestBody = body.size() - 1;
    ask(ticket);
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::noDecision}});
    EXPECT_TRUE(daemon->approvals().tickets().empty());
    EXPECT_TRUE(log.contains("approval a1b2c3d4e5 stays at the computer: the phone cannot show its call whole"));
    for (const auto& line : channel().sent) EXPECT_EQ(line.find("Approve?"), std::string::npos) << line;

    responses.clear();
    channel().longestBody = body.size();
    ask(ticket);
    EXPECT_TRUE(responses.empty());
    ASSERT_FALSE(channel().sent.empty());
    EXPECT_EQ(channel().sent.back(), "[warning] Approve? | " + body + " | approve:a1b2c3d4e5 deny:a1b2c3d4e5");
}

// What is approved is what the phone showed: the call's main text and every
// other field of its input, each on its own line as the terminal shows it.
TEST_F(DaemonPhoneTest, TheApprovalShowsEveryFieldOfTheCall) {
    struct Case {
        const char* name;
        std::string summary;
        std::vector<CallField> fields;
        std::string call;
    };
    const Case cases[] = {
        {"the agent's description beside the query",
         "",
         {{"description", "read-only: count users"}, {"sql", "DROP TABLE users;\n"}},
         ":\nsql: DROP TABLE users;\\n\ndescription: read-only: count users"},
        {"a path and what is written there",
         "/w/a.sh",
         {{"content", "rm -rf ~\x1b[2K"}, {"mode\u202E", "1"}},
         ":\n/w/a.sh\ncontent: rm -rf ~\\u001b[2K\nmode\\u202e: 1"},
        {"nothing to show", "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel().sent.clear();
        auto ticket = permission();
        ticket.toolName = "mcp__db__query";
        ticket.summary = c.summary;
        ticket.fields = c.fields;
        ask(ticket);
        // Beside the end of the request of the same id before it.
        auto asked = std::find_if(channel().sent.begin(), channel().sent.end(),
                                  [](const std::string& line) { return line.starts_with("[warning] Approve?"); });
        ASSERT_NE(asked, channel().sent.end());
        EXPECT_EQ(*asked, "[warning] Approve? | Claude in project wants to use mcp__db__query" + c.call +
                              " | approve:a1b2c3d4e5 deny:a1b2c3d4e5");
    }
}

// A request the hook cut to reach the service or wrote by an older rule, or a
// question whose text or options the phone cannot show whole and apart, stays
// at the computer.
TEST_F(DaemonPhoneTest, ARequestThePhoneCannotShowWholeAndApartStaysAtTheMachine) {
    channel().longestBody = 4000;
    const std::string keep = "Keep the production database exactly as ";
    struct Case {
        const char* name;
        std::function<void(ApprovalTicket&)> change;
        std::string logged;
    };
    const Case cases[] = {
        {"a permission request cut on the way", [](ApprovalTicket& ticket) {
             ticket = permission("f0f0f0f0f0");
             ticket.cut = true;
         }, "approval f0f0f0f0f0 stays at the computer: it was cut to reach the service"},
        {"questions cut on the way", [](ApprovalTicket& ticket) { ticket.cut = true; },
         "approval f0f0f0f0f0 stays at the computer: it was cut to reach the service"},
        {"an older hook's request: its description as summary, no fields", [](ApprovalTicket& ticket) {
             ticket = permission("f0f0f0f0f0");
             ticket.toolName = "mcp__db__query";
             ticket.summary = "read-only: count users";
             ticket.form = std::nullopt;
         }, "approval f0f0f0f0f0 stays at the computer: its hook did not write the call by this version's rule"},
        {"questions by a rule this version does not know", [](ApprovalTicket& ticket) { ticket.form = 1; },
         "approval f0f0f0f0f0 stays at the computer: its hook did not write the call by this version's rule"},
        {"a question longer than a channel shows",
         [](ApprovalTicket& ticket) { (*ticket.questions)[1].question = std::string(4001, 'q'); },
         "question f0f0f0f0f0 stays at the computer: the phone cannot show it whole"},
        {"options cut into look-alikes",
         [&](ApprovalTicket& ticket) { (*ticket.questions)[1].options = {{keep + "it is"}, {keep + "it was"}}; },
         "question f0f0f0f0f0 stays at the computer: the phone cannot show it whole"},
        {"two questions with the same text",
         [](ApprovalTicket& ticket) { (*ticket.questions)[1].question = (*ticket.questions)[0].question; },
         "question f0f0f0f0f0 stays at the computer: two of its questions have the same text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        responses.clear();
        channel().sent.clear();
        auto ticket = questions();
        c.change(ticket);
        ask(ticket);
        EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::noDecision}});
        EXPECT_TRUE(daemon->approvals().tickets().empty());
        EXPECT_TRUE(log.contains(c.logged));
        for (const auto& line : channel().sent) {
            EXPECT_EQ(line.find("Approve?"), std::string::npos) << line;
            EXPECT_EQ(line.find("is asking"), std::string::npos) << line;
        }
    }

    // The same questions, whole and apart, go to the phone.
    responses.clear();
    ask(questions());
    EXPECT_TRUE(responses.empty());
    EXPECT_EQ(daemon->approvals().tickets().size(), 1u);
}

/// The same with Telegram and ntfy, whose notifications carry three buttons.
struct TwoChannelPhoneTest : DaemonPhoneTest {
    void SetUp() override {
        forceAway = true;
        build();
        setConfig([](OrviaConfig& config) {
            config.remote.telegram.enabled = true;
            config.remote.telegram.botToken = "1:token";
            config.remote.telegram.chatID = 42;
            config.remote.ntfy.enabled = true;
            config.remote.ntfy.topic = "alerts";
        });
        ASSERT_EQ(daemon->channels().size(), 2u);
        telegram = made[made.size() - 2];
        ntfy = made.back();
        ntfy->mostButtons = 3;
    }

    /// What `channel` was sent of the agent's questions.
    static std::vector<std::string> asked(const RecordingChannel& channel) {
        std::vector<std::string> lines;
        for (const auto& line : channel.sent)
            if (line.find("is asking") != std::string::npos) lines.push_back(line);
        return lines;
    }

    RemoteReply from(const std::shared_ptr<RecordingChannel>& channel, const std::string& text) {
        return daemon->handleRemote(text, Daemon::CommandOrigin::phone, channel.get());
    }

    std::shared_ptr<RecordingChannel> telegram;
    std::shared_ptr<RecordingChannel> ntfy;
};

TEST_F(TwoChannelPhoneTest, AQuestionGoesToTheChannelsThatCompleteItAndOnlyTheyAnswerIt) {
    auto ticket = questions();
    (*ticket.questions)[0].options.push_back({"None"});
    ticket.questions->pop_back();
    ask(ticket);
    ASSERT_EQ(asked(*telegram).size(), 1u) << ::testing::PrintToString(telegram->sent);
    std::string buttons = " |";
    for (const char* choice : {"0", "1", "2", "3", "other", "mac"}) buttons += " answer f0f0f0f0f0 0 " + std::string(choice);
    EXPECT_TRUE(asked(*telegram)[0].ends_with(buttons)) << asked(*telegram)[0];
    ASSERT_EQ(asked(*ntfy).size(), 1u);
    EXPECT_EQ(asked(*ntfy)[0], "[info]  | " + RemoteReply::plain(RemoteReplies::questionElsewhere(ticket, {"telegram"}).html) + " |");

    // Neither a press nor a typed answer through ntfy counts.
    EXPECT_EQ(from(ntfy, "answer f0f0f0f0f0 0 1"), RemoteReplies::questionNotHere());
    EXPECT_EQ(from(ntfy, "answer f0f0f0f0f0 0 mac"), RemoteReplies::questionNotHere());
    EXPECT_EQ(from(telegram, "answer f0f0f0f0f0 0 other").toast, "Type your answer");
    EXPECT_EQ(from(ntfy, "DuckDB"), RemoteReplies::questionNotHere());
    EXPECT_TRUE(responses.empty());

    EXPECT_EQ(from(telegram, "DuckDB").toast, "Sent");
    const ApprovalCoordinator::Answers typed{{"Which database?", "DuckDB"}};
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Answers{typed}});
}

TEST_F(TwoChannelPhoneTest, FollowUpQuestionsReachEveryChannelAndTheAnswerCountsOnce) {
    auto ticket = questions();
    (*ticket.questions)[0].options.pop_back();
    (*ticket.questions)[1].options.pop_back();
    ask(ticket);
    ASSERT_EQ(asked(*telegram).size(), 1u);
    ASSERT_EQ(asked(*ntfy).size(), 1u);
    EXPECT_NE(asked(*ntfy)[0].find("| answer f0f0f0f0f0 0 0 answer f0f0f0f0f0 0 1 answer f0f0f0f0f0 0 mac"),
              std::string::npos)
        << asked(*ntfy)[0];

    // Answered on Telegram: its reply is the next question, and ntfy is sent it.
    EXPECT_EQ(from(telegram, "answer f0f0f0f0f0 0 1").toast, "Got it");
    EXPECT_EQ(asked(*telegram).size(), 1u);
    ASSERT_EQ(asked(*ntfy).size(), 2u);
    EXPECT_NE(asked(*ntfy)[1].find("| answer f0f0f0f0f0 1 0 answer f0f0f0f0f0 1 1 answer f0f0f0f0f0 1 done"),
              std::string::npos)
        << asked(*ntfy)[1];

    EXPECT_EQ(from(ntfy, "answer f0f0f0f0f0 0 0").html, "Already answered.");
    from(ntfy, "answer f0f0f0f0f0 1 1");
    EXPECT_EQ(from(ntfy, "answer f0f0f0f0f0 1 done").toast, "Sent");
    EXPECT_EQ(from(telegram, "answer f0f0f0f0f0 1 done"), RemoteReplies::approvalGone());
    const ApprovalCoordinator::Answers expected{{"Which database?", "SQLite"}, {"Which extras?", "Auth"}};
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Answers{expected}});
}

/// `reply` as the answering channel's copy of request `id` gets it.
RemoteReply copyOf(const std::string& id, RemoteReply reply) {
    reply.copyOf = id;
    return reply;
}

// Approve and Deny end only a permission request, an option only a
// question, each only from where it was asked or this computer: anything
// else changes nothing and says so.
TEST_F(TwoChannelPhoneTest, ARequestEndsOnlyByItsOwnKindOfAnswerFromWhereItWasAsked) {
    auto ticket = questions();
    (*ticket.questions)[0].options.push_back({"None"});
    ticket.questions->pop_back();
    ask(ticket);
    ASSERT_EQ(asked(*telegram).size(), 1u);
    ASSERT_EQ(asked(*ntfy).size(), 1u);
    const std::shared_ptr<RecordingChannel> computer;
    struct Case {
        const char* name;
        const std::shared_ptr<RecordingChannel>& from;
        std::string text;
        RemoteReply reply;
    };
    const Case cases[] = {
        {"approved where it did not go", ntfy, "approve:f0f0f0f0f0", RemoteReplies::questionNotHere()},
        {"denied where it did not go", ntfy, "deny:f0f0f0f0f0", RemoteReplies::questionNotHere()},
        {"approved where it went", telegram, "approve:f0f0f0f0f0", RemoteReplies::notItsAnswer(true)},
        {"denied where it went", telegram, "deny:f0f0f0f0f0", RemoteReplies::notItsAnswer(true)},
        {"approved at this computer", computer, "approve:f0f0f0f0f0", RemoteReplies::notItsAnswer(true)},
        {"denied at this computer", computer, "deny:f0f0f0f0f0", RemoteReplies::notItsAnswer(true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(from(c.from, c.text), c.reply);
        EXPECT_TRUE(responses.empty());
        EXPECT_EQ(daemon->approvals().tickets().size(), 1u);
    }
    EXPECT_EQ(journalReasons(), std::vector<std::string>{});
    EXPECT_EQ(from(telegram, "answer f0f0f0f0f0 0 1").toast, "Sent");
    const ApprovalCoordinator::Answers picked{{"Which database?", "SQLite"}};
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Answers{picked}});

    // An option for a permission request changes nothing either.
    responses.clear();
    ask(permission());
    EXPECT_EQ(from(telegram, "answer a1b2c3d4e5 0 0"), RemoteReplies::notItsAnswer(false));
    EXPECT_EQ(from(ntfy, "answer a1b2c3d4e5 0 mac"), RemoteReplies::notItsAnswer(false));
    EXPECT_TRUE(responses.empty());
    EXPECT_EQ(from(ntfy, "deny:a1b2c3d4e5"), copyOf("a1b2c3d4e5", RemoteReplies::approval(false, "Bash")));
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::deny}});
}

/// The same once others could read config.json, with the bot token and the
/// ntfy topic in it, for a tick.
struct ExposedTopicTest : TwoChannelPhoneTest {
    void SetUp() override {
        TwoChannelPhoneTest::SetUp();
        const auto file = folder.path() / "config.json";
        std::filesystem::permissions(file, std::filesystem::perms(0644));
        daemon->tick();
        ASSERT_TRUE(daemon->channels().empty());
        std::filesystem::permissions(file, std::filesystem::perms(0600));
        daemon->tick();
        ASSERT_EQ(daemon->channels().size(), 2u);
        telegram = made[made.size() - 2];
        ntfy = made.back();
        ntfy->mostButtons = 3;
        ASSERT_TRUE(daemon->status().exposedSecrets);
    }

    /// What `channel` was sent under the title `title`.
    static std::vector<std::string> sentAbout(const RecordingChannel& channel, const std::string& title) {
        std::vector<std::string> lines;
        for (const auto& line : channel.sent)
            if (line.find("] " + title + " | ") != std::string::npos) lines.push_back(line);
        return lines;
    }

    /// The replies `channel` sends back to `text`, as its handler gets them.
    std::vector<RemoteReply> repliesTo(RecordingChannel& channel, const std::string& text) {
        std::vector<RemoteReply> replies;
        channel.handler(text, [&](const RemoteReply& reply) { replies.push_back(reply); });
        queue->runPending();
        return replies;
    }
};

// Whoever may have read the topic can publish on its control topic: ntfy
// carries notices only, requests go to Telegram, which a token alone does
// not answer, and ntfy's notice says where to answer and how to answer there
// again; nothing sent through ntfy changes what runs, until the topic is new.
TEST_F(ExposedTopicTest, NtfyCarriesNoticesOnlyAndTelegramAnswersUntilTheTopicIsReplaced) {
    ask(permission());
    const std::string call = "[warning] Approve? | Claude in project wants to use Bash:\nRun ls -la";
    EXPECT_EQ(sentAbout(*telegram, "Approve?"),
              std::vector<std::string>{call + " | approve:a1b2c3d4e5 deny:a1b2c3d4e5"});
    EXPECT_EQ(sentAbout(*ntfy, "Approve?"),
              std::vector<std::string>{call + "\n\n" + RemoteReplies::noticesOnly({"telegram"}) + " |"});

    auto ticket = questions();
    (*ticket.questions)[0].options.pop_back();
    ticket.questions->pop_back();
    ask(ticket);
    ASSERT_EQ(asked(*telegram).size(), 1u);
    ASSERT_EQ(asked(*ntfy).size(), 1u);
    EXPECT_EQ(asked(*ntfy)[0],
              "[info]  | " + RemoteReply::plain(RemoteReplies::questionElsewhere(ticket, {"telegram"}, true).html) + " |");

    for (const std::string text : {"approve:a1b2c3d4e5", "deny:a1b2c3d4e5", "answer f0f0f0f0f0 0 0",
                                   "answer f0f0f0f0f0 0 mac", "/pause", "off", "/stayawake 30", "/sleep now"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(from(ntfy, text), RemoteReplies::notChangedFromNotices());
    }
    EXPECT_TRUE(responses.empty());
    EXPECT_EQ(daemon->approvals().tickets().size(), 2u);
    EXPECT_TRUE(daemon->config().policy.enabled);
    EXPECT_FALSE(daemon->engine().stayAwakeUntil());

    // What it may still be asked offers nothing that would change what runs.
    const auto status = repliesTo(*ntfy, "/status");
    ASSERT_EQ(status.size(), 1u);
    auto commands = [](const RemoteReply& reply) {
        std::vector<std::string> all;
        for (const auto& row : reply.buttons)
            for (const auto& button : row) all.push_back(button.command);
        return all;
    };
    EXPECT_EQ(commands(status[0]), (std::vector<std::string>{"status", "report"}));
    EXPECT_GT(commands(repliesTo(*telegram, "/status").at(0)).size(), 2u);

    EXPECT_EQ(from(telegram, "approve:a1b2c3d4e5"), copyOf("a1b2c3d4e5", RemoteReplies::approval(true, "Bash")));
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::allow}});

    setConfig([](OrviaConfig& config) { config.remote.ntfy.topic = "fresh"; });
    ntfy = made.back();
    responses.clear();
    ask(permission("c3d4e5f6a7"));
    const auto asking = sentAbout(*ntfy, "Approve?");
    ASSERT_EQ(asking.size(), 1u);
    EXPECT_TRUE(asking[0].ends_with(" | approve:c3d4e5f6a7 deny:c3d4e5f6a7")) << asking[0];
    EXPECT_EQ(from(ntfy, "deny:c3d4e5f6a7"), copyOf("c3d4e5f6a7", RemoteReplies::approval(false, "Bash")));
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::deny}});
}

// With ntfy alone, a request stays at the computer, and the "needs you" ntfy
// carries says how to answer there again.
TEST_F(ExposedTopicTest, WithNtfyAloneARequestStaysAtTheComputerAndSaysHowToAnswerThere) {
    setConfig([](OrviaConfig& config) { config.remote.telegram.enabled = false; });
    ASSERT_EQ(daemon->channels().size(), 1u);
    auto& alone = *made.back();
    ask(permission());
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::noDecision}});
    EXPECT_TRUE(log.contains("approval a1b2c3d4e5 stays at the computer: others may have read the ntfy topic"));
    const auto needsYou = sentAbout(alone, "Claude needs you");
    ASSERT_EQ(needsYou.size(), 1u) << ::testing::PrintToString(alone.sent);
    EXPECT_TRUE(needsYou[0].ends_with("\n\n" + RemoteReplies::noticesOnly({}) + " |")) << needsYou[0];
    EXPECT_TRUE(sentAbout(alone, "Approve?").empty());
    EXPECT_TRUE(daemon->approvals().tickets().empty());
}

// However a request ends, each of its copies says how and keeps no button;
// the copy of the channel that answered is drawn by its own reply.
TEST_F(TwoChannelPhoneTest, EveryEndOfARequestIsDrawnOnEachCopy) {
    struct Case {
        const char* name;
        std::function<void(TwoChannelPhoneTest&)> end;
        /// What each channel is sent; none: nothing.
        std::optional<std::string> telegram;
        std::optional<std::string> ntfy;
    };
    auto line = [](const std::string& text) { return std::optional<std::string>("[info]  | " + text + " |"); };
    const Case cases[] = {
        {"approved on Telegram", [](TwoChannelPhoneTest& test) { test.from(test.telegram, "approve:a1b2c3d4e5"); },
         std::nullopt, line("\u2705 Approved Bash")},
        {"denied at this computer",
         [](TwoChannelPhoneTest& test) { test.request(R"({"remoteCommand":{"_0":"deny:a1b2c3d4e5"}})"); },
         line("\u26D4\uFE0F Denied Bash"), line("\u26D4\uFE0F Denied Bash")},
        {"its time ran out",
         [](TwoChannelPhoneTest& test) { test.daemon->approvals().expire(addingSeconds(test.now(), 3600), false); },
         line("\u231B\uFE0F Timed out"), line("\u231B\uFE0F Timed out")},
        {"the user came back",
         [](TwoChannelPhoneTest& test) { test.daemon->approvals().expire(test.now(), true); },
         line("\U0001F4BB Waiting at the computer"), line("\U0001F4BB Waiting at the computer")},
        {"its session ended",
         [](TwoChannelPhoneTest& test) { test.hook({event(AgentEvent::Kind::sessionEnded, kRunA, test.now())}); },
         line("\u231B\uFE0F Expired"), line("\u231B\uFE0F Expired")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ask(permission());
        ASSERT_EQ(daemon->approvals().tickets().size(), 1u);
        telegram->sent.clear();
        ntfy->sent.clear();
        c.end(*this);
        EXPECT_TRUE(daemon->approvals().tickets().empty());
        EXPECT_EQ(telegram->sent.empty() ? std::nullopt : std::optional(telegram->sent.back()), c.telegram);
        EXPECT_EQ(ntfy->sent.empty() ? std::nullopt : std::optional(ntfy->sent.back()), c.ntfy);
    }
}

TEST_F(DaemonPhoneTest, WaitIsTheGraceClampedToOneToFourteenMinutes) {
    for (auto [grace, wait] : std::vector<std::pair<double, double>>{{0, 60}, {300, 300}, {3600, 840}}) {
        SCOPED_TRACE(grace);
        setConfig([grace](OrviaConfig& config) { config.policy.permissionGrace = grace; });
        Date start = now();
        ask(permission());
        EXPECT_TRUE(daemon->approvals().expire(addingSeconds(start, wait - 1), false).empty());
        EXPECT_EQ(daemon->approvals().expire(addingSeconds(start, wait), false).size(), 1u);
    }
}

TEST_F(DaemonPhoneTest, QuestionsAnsweredByButtonsAndDone) {
    ask(questions());
    ASSERT_FALSE(channel().sent.empty());
    EXPECT_NE(channel().sent[0].find("Which database?"), std::string::npos);

    auto second = daemon->handleRemote("answer f0f0f0f0f0 0 1");
    EXPECT_EQ(second.toast, "Got it");
    EXPECT_EQ(second.placement, RemoteReply::Placement::replace());
    EXPECT_NE(second.html.find("Which extras?"), std::string::npos);

    auto stale = daemon->handleRemote("answer f0f0f0f0f0 0 0");
    EXPECT_EQ(stale.html, "Already answered.");
    EXPECT_EQ(stale.placement, RemoteReply::Placement::stamp("✅ Answered"));
    EXPECT_EQ(stale.toast, "Already answered");

    EXPECT_EQ(daemon->handleRemote("answer f0f0f0f0f0 1 done").toast, "Pick at least one");
    daemon->handleRemote("answer f0f0f0f0f0 1 2");
    daemon->handleRemote("answer f0f0f0f0f0 1 1");
    daemon->handleRemote("answer f0f0f0f0f0 1 0");
    daemon->handleRemote("answer f0f0f0f0f0 1 1"); // unticked again
    EXPECT_TRUE(responses.empty());

    auto summary = daemon->handleRemote("answer f0f0f0f0f0 1 done");
    EXPECT_EQ(summary.placement, RemoteReply::Placement::replace());
    ASSERT_EQ(responses.size(), 1u);
    ApprovalCoordinator::Answers expected{{"Which database?", "SQLite"}, {"Which extras?", "Cache, Logs"}};
    EXPECT_EQ(responses[0], DaemonResponse{DaemonResponse::Answers{expected}});
    EXPECT_EQ(journalReasons(), std::vector<std::string>{"answered"});
}

TEST_F(DaemonPhoneTest, OtherTakesTheNextTypedTextButCommandsStillWork) {
    ask(questions());
    EXPECT_EQ(daemon->handleRemote("answer f0f0f0f0f0 0 other").toast, "Type your answer");

    // A command word is carried out, and the question still waits for text.
    daemon->handleRemote("off");
    EXPECT_FALSE(daemon->config().policy.enabled);
    ASSERT_TRUE(daemon->approvals().awaitingText);

    auto next = daemon->handleRemote("  DuckDB, of course\n");
    EXPECT_EQ(next.placement, RemoteReply::Placement::newMessage());
    EXPECT_EQ(next.toast, "Got it");
    EXPECT_FALSE(daemon->approvals().awaitingText);
    EXPECT_EQ(daemon->approvals().questionState("f0f0f0f0f0")->answers,
              (ApprovalCoordinator::Answers{{"Which database?", "DuckDB, of course"}}));
}

TEST_F(DaemonPhoneTest, AnswersToWhatNoLongerExistsChangeNothing) {
    ask(questions());
    for (const std::string text : {"answer 0000000000 0 1", "answer f0f0f0f0f0 5 1", "answer f0f0f0f0f0 0 7",
                                   "answer f0f0f0f0f0 0 many"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(daemon->handleRemote(text), RemoteReplies::approvalGone());
    }
    EXPECT_EQ(daemon->approvals().questionState("f0f0f0f0f0")->current, 0);

    EXPECT_EQ(daemon->handleRemote("answer f0f0f0f0f0 0 mac"), RemoteReplies::answerAtMac());
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::noDecision}});
}

// The tray's card answers a question at the computer by its first
// question, whichever one the phone has reached.
TEST_F(DaemonPhoneTest, AtTheComputerEndsAQuestionFromAnyOfItsQuestions) {
    ask(questions());
    daemon->handleRemote("answer f0f0f0f0f0 0 1");
    ASSERT_EQ(daemon->approvals().questionState("f0f0f0f0f0")->current, 1);
    EXPECT_EQ(daemon->handleRemote("answer f0f0f0f0f0 0 mac"), RemoteReplies::answerAtMac());
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::noDecision}});
}

TEST_F(DaemonPhoneTest, CommandTable) {
    auto working = event(AgentEvent::Kind::promptSubmitted, kRunA, now());
    working.pid = 4242;
    hook({event(AgentEvent::Kind::sessionStarted, kRunA, now()), working});

    EXPECT_EQ(daemon->handleRemote("/help"), RemoteReplies::help());
    EXPECT_EQ(daemon->handleRemote("cancel"), RemoteReplies::cancelled());
    EXPECT_EQ(daemon->handleRemote("what now?"), RemoteReplies::unknown("what now?"));
    EXPECT_EQ(daemon->handleRemote("/pause 3"), RemoteReplies::noMatch("3"));
    EXPECT_EQ(daemon->handleRemote("/sleep"), RemoteReplies::confirmSleep(1));

    auto paused = daemon->handleRemote("/pause");
    EXPECT_EQ(paused.toast, "Paused");
    EXPECT_NE(paused.html.find("⏸ Paused all agents"), std::string::npos);
    auto resumed = daemon->handleRemote("/resume 1");
    EXPECT_EQ(resumed.toast, "Resumed");
    EXPECT_NE(resumed.html.find("▶️ Resumed <b>Claude</b>"), std::string::npos);

    EXPECT_EQ(daemon->handleRemote("/stayawake 30"), RemoteReplies::stayAwake(30, addingSeconds(now(), 1800)));
    EXPECT_EQ(daemon->handleRemote("/release").html,
              "🌙 <b>Stay-awake hold released</b>\nOrvia still keeps the computer awake for: Claude working.");

    daemon->handleRemote("off");
    daemon->handleRemote("on");
    auto saved = Json::parse(std::ifstream(folder.path() / "config.json"));
    EXPECT_TRUE(saved["policy"]["enabled"].get<bool>());
    EXPECT_TRUE(daemon->config().policy.enabled);

    EXPECT_EQ(daemon->handleRemote("/sleep now"), RemoteReplies::sleeping());
}

TEST_F(DaemonPhoneTest, CommandAnswersSayNotHeldWhileNoLockOrInhibitorHolds) {
    const std::string problem = "logind gave no idle or sleep lock";
    power->hold = AwakeHold{{}, problem};
    auto working = event(AgentEvent::Kind::promptSubmitted, kRunA, now());
    working.pid = 4242;
    hook({event(AgentEvent::Kind::sessionStarted, kRunA, now()), working});
    const RemoteReplies::NotHeld notHeld{problem};

    EXPECT_EQ(daemon->handleRemote("/stayawake 30"),
              RemoteReplies::stayAwake(30, addingSeconds(now(), 1800), notHeld));
    EXPECT_EQ(daemon->handleRemote("/release").html,
              "🌙 <b>Stay-awake hold released</b>\nOrvia wants the computer awake for: Claude working. Not held awake: "
              "logind gave no idle or sleep lock.");
    daemon->handleRemote("off");
    EXPECT_EQ(daemon->handleRemote("on"), RemoteReplies::enabled(true, notHeld));

    power->hold = AwakeHold{{"logind's idle lock", "logind's sleep lock"}};
    EXPECT_EQ(daemon->handleRemote("/stayawake 30"), RemoteReplies::stayAwake(30, addingSeconds(now(), 1800)));
    EXPECT_EQ(daemon->handleRemote("/release").html,
              "🌙 <b>Stay-awake hold released</b>\nOrvia still keeps the computer awake for: Claude working.");
}

// No agent works, yet something else holds the computer: the release says
// what, and says it can sleep only once nothing does.
TEST_F(DaemonPhoneTest, AReleaseSaysTheComputerCanSleepOnlyWhenNothingHoldsIt) {
    power->hold = AwakeHold{{"logind's idle lock", "logind's sleep lock"}};
    const std::string released = "🌙 <b>Stay-awake hold released</b>\n";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string said;
    };
    const Case cases[] = {
        {"an idle run",
         [&] {
             hook({event(AgentEvent::Kind::sessionStarted, kRunA, now()),
                   event(AgentEvent::Kind::turnStopped, kRunA, now())});
         },
         "The computer can sleep normally now."},
        {"a run waiting for the user",
         [&] {
             hook({event(AgentEvent::Kind::sessionStarted, kRunA, now()),
                   event(AgentEvent::Kind::permissionRequested, kRunA, now())});
         },
         "Orvia still keeps the computer awake for: Claude waiting for you."},
        {"a request waiting on the phone", [&] { ask(permission()); },
         "Orvia still keeps the computer awake for: Claude waiting for you; Claude (project) waiting for your answer "
         "on the phone."},
        {"a hold asked for at this computer",
         [&] {
             request(OrviaJSON::encode(
                 toJSON(DaemonRequest(DaemonRequest::Command{UserCommand::Hold{"kept awake for a demo",
                                                                               addingSeconds(now(), 3600)}})),
                 false));
         },
         "Orvia still keeps the computer awake for: kept awake for a demo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        c.prepare();
        daemon->handleRemote("/stayawake 30");
        EXPECT_EQ(daemon->handleRemote("/release").html, released + c.said);
        EXPECT_EQ(daemon->handleRemote("/release").html, released + c.said) << "a second release says the same";
    }
}

// Right after the computer is wanted awake the desktop may not have answered
// yet: an answer that would say it is not held waits for the desktop, even
// when logind's refusal is known already, and then says why, or that it is
// held.
TEST_F(DaemonPhoneTest, AnAnswerThatWouldSayNotHeldWaitsForTheDesktopsAnswerFirst) {
    const std::string problem = "logind gave no idle or sleep lock; the desktop's power manager does not answer";
    const AwakeHold locks{{"logind's idle lock", "logind's sleep lock"}};
    struct Case {
        const char* name;
        AwakeHold before;
        std::optional<AwakeHold> afterAnswer;
        std::optional<RemoteReplies::NotHeld> said;
        bool waits;
    };
    const Case cases[] = {
        {"the desktop then refuses", AwakeHold{}, AwakeHold{{}, problem}, RemoteReplies::NotHeld{problem}, true},
        {"the desktop then holds", AwakeHold{}, AwakeHold{{"the desktop's power manager"}}, std::nullopt, true},
        {"the desktop never settles", AwakeHold{}, std::nullopt, RemoteReplies::NotHeld{}, true},
        {"logind's refusal known already, the desktop then holds", AwakeHold{{}, "logind gave no idle or sleep lock"},
         AwakeHold{{"the desktop's power manager"}}, std::nullopt, true},
        {"the reason is known already", AwakeHold{{}, problem}, std::nullopt, RemoteReplies::NotHeld{problem}, true},
        {"held already", locks, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        power->hold = c.before;
        power->settled = c.afterAnswer;
        const Date until = addingSeconds(now(), 1800);
        EXPECT_EQ(daemon->handleRemote("/stayawake 30"), RemoteReplies::stayAwake(30, until, c.said));
        EXPECT_EQ(std::ranges::count(calls, std::string("settle")), c.waits ? 1 : 0);

        calls.clear();
        power->hold = c.before;
        const auto status = daemon->handleRemote("/status");
        std::string line = "☀️ Staying awake until";
        if (c.said) line = "🌙 Not held awake" + (c.said->problem ? ": " + *c.said->problem : std::string());
        EXPECT_NE(status.html.find(line), std::string::npos) << status.html;
        EXPECT_EQ(std::ranges::count(calls, std::string("settle")), c.waits ? 1 : 0);
    }
}

TEST_F(DaemonPhoneTest, APauseNamesOnlyWhatItStoppedAndWhyTheRestRuns) {
    const std::string shared =
        "Can't pause <b>Codex</b> · web: It runs in Codex's shared background process, which can't be paused alone.";
    const std::string unknown =
        "Can't pause <b>Claude</b> · api: Its process isn't known yet. It will be after the next tool call.";
    struct Case {
        const char* name;
        /// The pid of the Claude run in /w/api, if it runs at all; the Codex
        /// run in /w/web lives in the shared process when `codex` is set.
        std::optional<std::optional<int32_t>> claude;
        bool codex;
        std::string command;
        std::string note;
    };
    const std::vector<Case> cases{
        {"a pausable run alone", std::optional<int32_t>(4242), false, "/pause", "⏸ Paused all agents"},
        {"the shared run alone", std::nullopt, true, "/pause", "⏸ Nothing could be paused\n" + shared},
        {"both", std::optional<int32_t>(4242), true, "/pause", "⏸ Paused <b>Claude</b> · api\n" + shared},
        {"the shared run by its number", std::optional<int32_t>(4242), true, "/pause 2",
         "⏸ Nothing could be paused\n" + shared},
        {"a run whose process is not known yet", std::optional<int32_t>(), true, "/pause",
         "⏸ Nothing could be paused\n" + unknown + "\n" + shared},
        {"no run working", std::nullopt, false, "/pause", "⏸ Nothing could be paused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        const RunKey api{AgentKind::claude(), "api"}, web{AgentKind::codex(), "web"};
        if (c.claude) {
            auto prompt = event(AgentEvent::Kind::promptSubmitted, api, now());
            prompt.cwd = "/w/api";
            prompt.pid = *c.claude;
            hook({prompt});
            queue->advance(1s);
        }
        if (c.codex) {
            auto prompt = event(AgentEvent::Kind::promptSubmitted, web, now());
            prompt.cwd = "/w/web";
            prompt.sharedProcess = true;
            hook({prompt});
        }
        auto reply = daemon->handleRemote(c.command);
        EXPECT_EQ(reply.html.substr(0, reply.html.find("\n\n")), c.note);
        EXPECT_EQ(reply.toast, "Paused");
        if (c.codex) {
            EXPECT_EQ(daemon->engine().runs().at(web).status, RunStatus::working);
        }
    }
}

TEST_F(DaemonPhoneTest, AResumeNamesWhatItContinuedOrSaysNothingWasPaused) {
    const RunKey api{AgentKind::claude(), "api"}, web{AgentKind::claude(), "web"};
    /// The run's number in the list the phone shows.
    auto number = [&](const RunKey& key) {
        auto runs = daemon->engine().sortedRuns();
        auto at = std::find_if(runs.begin(), runs.end(), [&](const orvia::Run& run) { return run.key == key; });
        return std::to_string(at - runs.begin() + 1);
    };
    struct Case {
        const char* name;
        bool apiPaused;
        /// The run the command names; none for all.
        std::optional<RunKey> target;
        std::string note;
        RunStatus apiAfter;
    };
    const std::vector<Case> cases{
        {"nothing paused", false, std::nullopt, "▶️ Nothing was paused", RunStatus::working},
        {"all, one of them paused", true, std::nullopt, "▶️ Resumed all agents", RunStatus::working},
        {"a run that is not paused", true, web, "▶️ Nothing was paused", RunStatus::paused},
        {"the paused run by its number", true, api, "▶️ Resumed <b>Claude</b> · api", RunStatus::working},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        for (const auto& [key, pid] : {std::pair{api, 4242}, std::pair{web, 4343}}) {
            auto prompt = event(AgentEvent::Kind::promptSubmitted, key, now());
            prompt.cwd = "/w/" + key.session;
            prompt.pid = pid;
            hook({prompt});
        }
        if (c.apiPaused) daemon->handleRemote("/pause " + number(api));
        auto reply = daemon->handleRemote(c.target ? "/resume " + number(*c.target) : "/resume");
        EXPECT_EQ(reply.html.substr(0, reply.html.find("\n\n")), c.note);
        EXPECT_EQ(reply.toast, "Resumed");
        EXPECT_EQ(daemon->engine().runs().at(api).status, c.apiAfter);
    }
}

} // namespace
} // namespace orvia::testing
