#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DaemonFixture.hpp"
#include "OrviaKit/ConfigStore.hpp"
#include "TestSupport/FifoGuard.hpp"
#include "TestSupport/FileText.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;

/// A service whose configuration holds an ntfy topic, and the ways a user
/// leaves that file while the service runs.
struct LoosenedConfigTest : DaemonFixture {
    fs::path file = folder.path() / "config.json";
    fs::path aside = folder.path() / "aside.json";

    static OrviaConfig settings() {
        OrviaConfig config;
        config.remote.ntfy.enabled = true;
        config.remote.ntfy.topic = "t-3f9a";
        config.remote.notifyWhen = RemoteSettings::NotifyWhen::always;
        config.policy.awayAfterIdle = 420;
        return config;
    }

    void SetUp() override { forceAway = true; }

    void buildOnSettings(fs::perms mode = fs::perms(0600)) {
        fs::remove(file);
        ConfigStore::save(settings(), file);
        fs::permissions(file, mode);
        build();
    }

    void loosen() { fs::permissions(file, fs::perms(0644)); }
    /// The file moved aside, owner-only again, with a link to it in its place.
    void link() {
        fs::rename(file, aside);
        fs::permissions(aside, fs::perms(0600));
        fs::create_symlink(aside, file);
    }
    void mend() {
        fs::remove(file);
        fs::rename(aside, file);
    }

    std::string loosenedProblem() const {
        return "will not use " + file.string() + ": it is a file for secrets and other users can read it (mode 644); run `chmod 600 " +
               file.string() + "`; the phone channels are off, the other settings hold";
    }

    std::vector<std::string> channelNames() const {
        std::vector<std::string> names;
        for (const auto& channel : daemon->channels()) names.push_back(channel->name());
        return names;
    }

    std::size_t logged(const std::string& line) const {
        const auto lines = log.lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    static ApprovalTicket permission(const std::string& id) {
        return ApprovalTicket{.id = id, .run = kRunA, .toolName = "Bash", .summary = "Run ls", .cwd = "/home/me/p",
                              .form = ApprovalTicket::currentForm};
    }
};

TEST_F(LoosenedConfigTest, ALoosenedOrLinkedFileStopsThePhoneAtTheNextTickAndMendedBringsItBack) {
    buildOnSettings();
    ASSERT_EQ(channelNames(), std::vector<std::string>{"ntfy"});
    const auto first = made.back();
    struct Step {
        const char* name;
        std::function<void(LoosenedConfigTest&)> change;
        std::optional<std::string> problem;
        std::vector<std::string> channels;
    };
    const std::vector<Step> steps{
        {"loosened", [](LoosenedConfigTest& test) { test.loosen(); }, loosenedProblem(), {}},
        {"linked", [](LoosenedConfigTest& test) { test.link(); },
         "will not use " + file.string() +
             ": it is a symbolic link; remove the link; the phone channels are off, the other settings hold",
         {}},
        {"mended", [](LoosenedConfigTest& test) { test.mend(); }, std::nullopt, {"ntfy"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*this);
        // Said once, however many ticks see it.
        daemon->tick();
        daemon->tick();
        EXPECT_EQ(channelNames(), step.channels);
        EXPECT_EQ(daemon->status().configProblem, step.problem);
        if (step.problem) {
            EXPECT_EQ(logged(*step.problem), 1u);
            const auto shown = daemon->status().renderText();
            EXPECT_NE(shown.find("\nSettings: " + *step.problem), std::string::npos) << shown;
        }
        // Only the phone goes: the settings in force stay.
        EXPECT_EQ(daemon->config(), settings());
    }
    EXPECT_TRUE(first->stopped);
    EXPECT_EQ(logged("using " + file.string() + " again"), 1u);
    EXPECT_NE(made.back(), first);
    EXPECT_TRUE(made.back()->started);
}

// Between ticks too: what would go to the phone finds the file refused first.
TEST_F(LoosenedConfigTest, NothingIsSentToThePhoneOfAFileLoosenedSinceTheLastTick) {
    struct Case {
        const char* name;
        std::function<void(LoosenedConfigTest&)> send;
    };
    const std::vector<Case> cases{
        {"an alert",
         [](LoosenedConfigTest& test) {
             test.daemon->post(Alert{.id = "a1", .title = "Claude finished", .body = "in p", .level = Alert::Level::info});
         }},
        {"a permission while away",
         [](LoosenedConfigTest& test) {
             std::vector<DaemonResponse> responses;
             test.hook({event(AgentEvent::Kind::permissionRequested, kRunA, test.now())}, permission("a1b2c3d4e5"),
                       &responses);
             // Kept at the machine, and answered at once.
             EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::noDecision}});
             EXPECT_TRUE(test.daemon->approvals().tickets().empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buildOnSettings();
        const auto phone = made.back();
        loosen();
        c.send(*this);
        EXPECT_EQ(phone->sent, std::vector<std::string>{});
        EXPECT_TRUE(phone->stopped);
        EXPECT_EQ(daemon->status().configProblem, loosenedProblem());
    }
}

// The press finds the file refused: it is not carried out, and the request
// comes back to this computer, undecided.
TEST_F(LoosenedConfigTest, AnApprovalFromThePhoneOfALoosenedFileIsNotCarriedOut) {
    buildOnSettings();
    const auto phone = made.back();
    std::vector<DaemonResponse> responses;
    hook({event(AgentEvent::Kind::permissionRequested, kRunA, now())}, permission("a1b2c3d4e5"), &responses);
    ASSERT_FALSE(phone->sent.empty());
    ASSERT_TRUE(phone->sent[0].starts_with("[warning] Approve?")) << phone->sent[0];

    loosen();
    bool replied = false;
    phone->handler("approve:a1b2c3d4e5", [&](const RemoteReply&) { replied = true; });
    queue->runPending();
    EXPECT_FALSE(replied);
    EXPECT_EQ(responses, std::vector<DaemonResponse>{DaemonResponse::Approval{ApprovalDecision::noDecision}});
    EXPECT_TRUE(daemon->approvals().tickets().empty());
    EXPECT_EQ(logged("a phone command from a channel no longer in use was not carried out"), 1u);
}

// With the phone gone, nothing can answer what waits on it: a permission
// request and a question on the phone come back to this computer at the
// tick that finds the file refused or unreadable. Each hook gets noDecision,
// each hold goes, and the "needs you" held back for the phone is shown here.
TEST_F(LoosenedConfigTest, RequestsOnThePhoneComeBackAtOnceWhenItsFileIsRefusedOrCannotBeRead) {
    struct Case {
        const char* name;
        std::function<void(LoosenedConfigTest&)> change;
    };
    const std::vector<Case> cases{
        {"loosened", [](LoosenedConfigTest& test) { test.loosen(); }},
        {"a FIFO in its place",
         [](LoosenedConfigTest& test) {
             fs::remove(test.file);
             makeFifo(test.file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buildOnSettings();
        std::vector<DaemonResponse> responses;
        hook({event(AgentEvent::Kind::permissionRequested, kRunA, now())}, permission("a1b2c3d4e5"), &responses);
        auto asked = permission("f0f0f0f0f0");
        asked.run = kRunB;
        asked.toolName = "AskUserQuestion";
        asked.questions = std::vector<AgentQuestion>{{.question = "Which?", .options = {{"A"}, {"B"}}}};
        hook({event(AgentEvent::Kind::permissionRequested, kRunB, now())}, asked, &responses);
        ASSERT_EQ(daemon->approvals().tickets().size(), 2u);
        ASSERT_EQ(daemon->engine().holds().size(), 2u);
        notifications.clear();

        c.change(*this);
        daemon->tick();
        const DaemonResponse noDecision = DaemonResponse::Approval{ApprovalDecision::noDecision};
        EXPECT_EQ(responses, (std::vector<DaemonResponse>{noDecision, noDecision}));
        EXPECT_TRUE(daemon->approvals().tickets().empty());
        EXPECT_TRUE(daemon->engine().holds().empty());
        std::vector<std::string> shown;
        for (const auto& alert : notifications)
            if (alert.category == Alert::Category::permission) shown.push_back(alert.title);
        EXPECT_EQ(shown, (std::vector<std::string>{"Claude needs you", "Codex needs you"}));
        EXPECT_EQ(logged("approval a1b2c3d4e5 back at the computer: the phone channels are off"), 1u);
        EXPECT_EQ(logged("question f0f0f0f0f0 back at the computer: the phone channels are off"), 1u);
        fs::remove(file);
    }
}

// At start the defaults stand in for a refused file, whether or not the user
// can read it; mending it brings its settings in without a restart.
TEST_F(LoosenedConfigTest, AFileRefusedAtStartIsTakenUpOnceMended) {
    for (const unsigned mode : {0644u, 0044u}) {
        char shown[8];
        std::snprintf(shown, sizeof shown, "%03o", mode);
        SCOPED_TRACE(shown);
        buildOnSettings(static_cast<fs::perms>(mode));
        EXPECT_EQ(daemon->config(), OrviaConfig{});
        EXPECT_TRUE(channelNames().empty());
        const std::string atStart = "will not use " + file.string() +
                                    ": it is a file for secrets and other users can read it (mode " + shown +
                                    "); run `chmod 600 " + file.string() + "`; the defaults are in force";
        EXPECT_EQ(daemon->status().configProblem, atStart);

        daemon->tick();
        EXPECT_EQ(daemon->status().configProblem, atStart);
        // Said by the start alone, never again at a tick.
        EXPECT_EQ(logged(atStart), 0u);
        fs::permissions(file, fs::perms(0600));
        daemon->tick();
        EXPECT_EQ(daemon->config(), settings());
        EXPECT_EQ(daemon->engine().settings().awayAfterIdle, 420);
        EXPECT_EQ(channelNames(), std::vector<std::string>{"ntfy"});
        EXPECT_EQ(daemon->status().configProblem, std::nullopt);
    }
}

// The settings still change, but a file others can read keeps the phone off
// whatever the new settings say, and it is not saved over.
TEST_F(LoosenedConfigTest, SettingsGivenWhileTheFileIsRefusedKeepThePhoneOff) {
    buildOnSettings();
    loosen();
    daemon->tick();
    auto changed = settings();
    changed.remote.ntfy.topic = "t-other";
    EXPECT_NE(daemon->apply(changed), std::nullopt);
    EXPECT_EQ(daemon->config(), changed);
    EXPECT_TRUE(channelNames().empty());
    EXPECT_NE(readFileText(file).find("t-3f9a"), std::string::npos);
    EXPECT_EQ(daemon->status().configProblem, loosenedProblem());
}

} // namespace
} // namespace orvia::testing
