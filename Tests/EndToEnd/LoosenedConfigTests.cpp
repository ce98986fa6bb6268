#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EndToEnd/ServiceRequests.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/OrviaConfig.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaRemoteTests/FakeNtfy.hpp"
#include "OrviaRemoteTests/FakeTelegram.hpp"
#include "TestSupport/FifoGuard.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;

constexpr int64_t phoneChat = 42;

/// A running service whose phone is an ntfy topic on a fake server (and, when
/// asked, a Telegram bot on another), named in an owner-only configuration;
/// the user is away, so alerts go to the phone.
class LoosenedConfig : public ::testing::Test {
protected:
    /// `modesBindRoot`: run as root, the service runs without the powers
    /// that let root pass over a file's or folder's mode, so that a mode
    /// stops it as it stops the user.
    void start(bool withTelegram = false, bool modesBindRoot = false) {
        const std::string telegram = R"("telegram":{"enabled":true,"botToken":")" + std::string(FakeTelegram::token) +
                                     R"(","chatID":)" + std::to_string(phoneChat) + "},";
        configText_ = R"({"remote":{)" + (withTelegram ? telegram : "") + R"("ntfy":{"enabled":true,"server":")" +
                      ntfy_.base() + R"(","topic":"t-3f9a"}}})";
        std::ofstream(home_.config()) << configText_;
        fs::permissions(home_.config(), fs::perms(0600));
        launch(modesBindRoot);
    }

    /// Starts the service on the home as it is; one running already is
    /// killed first, as a crash would end it.
    void launch(bool modesBindRoot = false) {
        service_.reset();
        std::vector<std::string> command{servicePath()};
        if (modesBindRoot && ::geteuid() == 0)
            command.insert(command.begin(), {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"});
        service_.emplace(home_,
                         std::map<std::string, std::string>{{"ORVIA_FORCE_AWAY", "1"},
                                                            {"ORVIA_TEST_TELEGRAM_API", telegram_.base()}},
                         command);
        ASSERT_TRUE(service_->ready());
    }

    /// Waits until the status shows these channels running and this problem
    /// (none: the file is in use) on its "Settings:" line.
    ::testing::AssertionResult statusShows(const std::vector<std::string>& channels,
                                           const std::optional<std::string>& problem) const {
        DaemonStatus shown;
        if (eventually([&] {
                shown = status(*service_);
                return shown.remoteChannels == channels && shown.configProblem == problem;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << shown.renderText();
    }

    /// An agent that waits for the user, saying `what`: its alert goes to
    /// every channel.
    void agentWaits(const std::string& what) {
        const std::string line = R"({"hook":{"events":[{"agent":"claude","kind":"permissionRequested","message":")" +
                                 what + R"(","sessionID":")" + what + R"(","timestamp":")" + nowText() + R"("}]}})";
        ASSERT_EQ(service_->request(line), R"({"ok":{}})");
    }

    /// Whether the server was sent the alert of the agent saying `what`, with
    /// what a topic others may have read adds below it.
    bool publishedAbout(const std::string& what) const {
        return std::ranges::any_of(ntfy_.publishes(), [&](const Json& body) {
            const std::string message = body.value("message", "");
            return message == what || message.starts_with(what + "\n\n");
        });
    }

    /// Whether the bot was asked to send a message saying `what`.
    bool sentToTelegramAbout(const std::string& what) const {
        return std::ranges::any_of(telegram_.calls("sendMessage"), [&](const FakeTelegram::Call& call) {
            return call.body.value("text", "").find(what) != std::string::npos;
        });
    }

    /// How many requests were published to the phone.
    std::size_t requestsOnThePhone() const {
        return std::ranges::count_if(ntfy_.publishes(),
                                     [](const Json& body) { return body.value("title", "") == "Approve?"; });
    }

    /// A request the agent waits on, `id` its ticket.
    static ApprovalTicket waitingRequest(const std::string& id) {
        return ApprovalTicket{.id = id,
                              .run = RunKey{AgentKind::claude(), "s-" + id},
                              .toolName = "Bash",
                              .summary = "make deploy",
                              .cwd = "/w/app",
                              .form = ApprovalTicket::currentForm};
    }

    /// With a request waiting on the phone, `open` lets others at `folder`,
    /// which the trust rule then holds against the file, saying `why` after
    /// "will not use <folder>: ": the request comes back to the computer at
    /// once, a new one stays there, and `chmod go-w`, as the status says to
    /// run, brings the phone back.
    void phoneOffWhileOpened(const std::string& name, const std::function<void()>& open, const fs::path& folder,
                             const std::string& why) {
        ASSERT_TRUE(statusShows({"ntfy"}, std::nullopt));
        const auto asked = requestsOnThePhone();
        auto hook = std::async(std::launch::async, [&] { return service_->request(ticketLine(waitingRequest(name)), 60); });
        ASSERT_TRUE(eventually([&] { return requestsOnThePhone() > asked; }));

        open();
        // Well within the patience of a test, and the deadline is 300 s away.
        ASSERT_EQ(hook.wait_for(patience), std::future_status::ready);
        EXPECT_EQ(hook.get(), R"({"approval":{"_0":"noDecision"}})");
        const std::string problem = "will not use " + folder.string() + ": " + why + "; run `chmod go-w " +
                                    folder.string() + "`; the phone channels are off, the other settings hold";
        EXPECT_TRUE(statusShows({}, problem));
        EXPECT_NE(status(*service_).renderText().find("\nSettings: " + problem), std::string::npos);
        EXPECT_TRUE(service_->logged("approval " + name + " back at the computer: the phone channels are off"));
        EXPECT_EQ(service_->request(ticketLine(waitingRequest(name + "2")), 60), R"({"approval":{"_0":"noDecision"}})");
        agentWaits(name);

        fs::permissions(folder, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
        EXPECT_TRUE(statusShows({"ntfy"}, std::nullopt));
        EXPECT_EQ(requestsOnThePhone(), asked + 1);
    }

    std::string configText_;
    // Declared first: the fakes outlive the service that polls them.
    FakeTelegram telegram_;
    FakeNtfy ntfy_;
    ServiceHome home_;
    std::optional<ServiceUnderTest> service_;
};

TEST_F(LoosenedConfig, TheTopicStopsBeingUsedWithinATickOfTheFileLoosenedOrLinkedAndComesBackMended) {
    start();
    agentWaits("started");
    ASSERT_TRUE(eventually([&] { return publishedAbout("started"); }));

    const fs::path file = home_.config();
    const fs::path aside = file.parent_path() / "aside.json";
    struct Step {
        const char* name;
        std::function<void()> change;
        /// What the status says of the file; nothing: the file is in use.
        std::optional<std::string> why;
    };
    const std::vector<Step> steps{
        {"loosened", [&] { fs::permissions(file, fs::perms(0644)); },
         ": it is a file for secrets and other users can read it (mode 644); run `chmod 600 " + file.string() + "`"},
        {"linked",
         [&] {
             fs::rename(file, aside);
             fs::permissions(aside, fs::perms(0600));
             fs::create_symlink(aside, file);
         },
         ": it is a symbolic link; remove the link"},
        {"mended",
         [&] {
             fs::remove(file);
             fs::rename(aside, file);
         },
         std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const auto changed = std::chrono::steady_clock::now();
        const std::vector<std::string> channels =
            step.why ? std::vector<std::string>{} : std::vector<std::string>{"ntfy"};
        const std::optional<std::string> problem =
            step.why ? std::optional<std::string>("will not use " + file.string() + *step.why +
                                                  "; the phone channels are off, the other settings hold")
                     : std::nullopt;
        DaemonStatus shown;
        ASSERT_TRUE(eventually([&] {
            shown = status(*service_);
            return shown.remoteChannels == channels && shown.configProblem == problem;
        })) << shown.renderText();
        // Judged every tick (5 s); a busy machine may answer the status late.
        EXPECT_LT(std::chrono::steady_clock::now() - changed, std::chrono::seconds(12));
        if (problem) {
            EXPECT_NE(shown.renderText().find("\nSettings: " + *problem), std::string::npos);
        }

        agentWaits(step.name);
    }
    // By the time the alert of the mended file arrived, those sent while it
    // was refused would have too.
    EXPECT_TRUE(eventually([&] { return publishedAbout("mended"); }));
    EXPECT_FALSE(publishedAbout("loosened"));
    EXPECT_FALSE(publishedAbout("linked"));
    EXPECT_TRUE(service_->logged("using " + file.string() + " again"));
}

// Others can read the file, whatever it holds and whether or not the user can
// read or decode it: it is refused before it is read, named with what to run,
// logged once, and nothing goes out through what it configured until it is
// mended.
TEST_F(LoosenedConfig, AFileOthersCanReadIsRefusedWhateverItHoldsAndNothingGoesOutThroughIt) {
    start(true);
    ASSERT_TRUE(statusShows({"telegram", "ntfy"}, std::nullopt));
    const fs::path file = home_.config();
    // A trailing comma: invalid JSON, with the token and topic still in it.
    const std::string broken = configText_.substr(0, configText_.size() - 1) + ",}";
    struct Case {
        const char* name;
        const std::string& text;
        unsigned mode;
    };
    // The user cannot read mode 044, but root reads anything: the broken file
    // shows the fault to both.
    const Case cases[] = {
        {"unreadable-to-the-user", configText_, 0044},
        {"broken-and-unreadable-to-the-user", broken, 0044},
        {"broken-and-readable-by-all", broken, 0644},
    };
    const std::string why = ": it is a file for secrets and other users can read it";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = service_->lines();
        std::ofstream(file, std::ios::trunc) << c.text;
        fs::permissions(file, static_cast<fs::perms>(c.mode));
        // At once, before any tick could have judged the file.
        agentWaits(c.name);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", c.mode);
        const std::string refusal = "will not use " + file.string() + why + " (mode " + mode + "); run `chmod 600 " +
                                    file.string() + "`; the phone channels are off, the other settings hold";
        EXPECT_TRUE(statusShows({}, refusal));
        EXPECT_NE(status(*service_).renderText().find("\nSettings: " + refusal), std::string::npos);
        // Logged once, however many ticks and sends find it refused.
        EXPECT_EQ(std::ranges::count(service_->lines(), refusal), std::ranges::count(lines, refusal) + 1);

        fs::permissions(file, fs::perms(0600));
        std::ofstream(file, std::ios::trunc) << configText_;
        ASSERT_TRUE(statusShows({"telegram", "ntfy"}, std::nullopt));
    }
    // By the time the alert of the mended file arrived, those sent while it
    // was refused would have too.
    agentWaits("mended");
    EXPECT_TRUE(eventually([&] { return publishedAbout("mended") && sentToTelegramAbout("mended"); }));
    for (const auto& c : cases) {
        EXPECT_FALSE(publishedAbout(c.name)) << c.name;
        EXPECT_FALSE(sentToTelegramAbout(c.name)) << c.name;
    }
}

// A file the service cannot open or read is refused as a loosened one is,
// within a tick and while it runs: nothing goes out through the phone, the
// "Settings:" line says what to run, and mending it brings the phone back.
// Run by root, the service runs where a folder's mode stops root too.
TEST_F(LoosenedConfig, AFileTheServiceCannotReadIsRefusedWithWhatToRunUntilMended) {
    start(false, true);
    ASSERT_TRUE(statusShows({"ntfy"}, std::nullopt));
    const fs::path file = home_.config();
    const fs::path folder = file.parent_path();
    const fs::path aside = home_.path() / "aside.json";
    struct Step {
        const char* name;
        std::function<void()> change;
        std::optional<std::string> why; // after "will not use <file>: "; nothing: in use
    };
    const std::vector<Step> steps{
        {"a FIFO in its place",
         [&] {
             fs::rename(file, aside);
             makeFifo(file);
         },
         "it is not a regular file; run `rm " + file.string() + "`"},
        {"mended from the FIFO",
         [&] {
             fs::remove(file);
             fs::rename(aside, file);
         },
         std::nullopt},
        {"others may read it, in a folder closed to its owner",
         [&] {
             fs::permissions(file, fs::perms(0644));
             fs::permissions(folder, fs::perms(0611));
         },
         "Permission denied: its folder is closed to the service; run `chmod u+rwx " + folder.string() + "`"},
        {"the folder opened again",
         [&] { fs::permissions(folder, fs::perms(0700)); },
         "it is a file for secrets and other users can read it (mode 644); run `chmod 600 " + file.string() + "`"},
        {"mended", [&] { fs::permissions(file, fs::perms(0600)); }, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const std::optional<std::string> problem =
            step.why ? std::optional<std::string>("will not use " + file.string() + ": " + *step.why +
                                                  "; the phone channels are off, the other settings hold")
                     : std::nullopt;
        ASSERT_TRUE(statusShows(step.why ? std::vector<std::string>{} : std::vector<std::string>{"ntfy"}, problem));
        if (problem) {
            EXPECT_NE(status(*service_).renderText().find("\nSettings: " + *problem), std::string::npos);
            EXPECT_TRUE(service_->logged(*problem));
        }
        agentWaits(step.name);
    }
    EXPECT_TRUE(eventually([&] { return publishedAbout("mended"); }));
    for (const auto& step : steps)
        if (step.why) {
            EXPECT_FALSE(publishedAbout(step.name)) << step.name;
        }
}

// A request on the phone when the file is refused has no channel left to be
// answered through: it comes back to the computer at once, not at its
// deadline minutes later, and its hook hears noDecision.
TEST_F(LoosenedConfig, ARequestOnThePhoneComesBackAtOnceWhenTheFileIsRefused) {
    start();
    ASSERT_TRUE(statusShows({"ntfy"}, std::nullopt));
    const ApprovalTicket ticket{.id = "3c4d5e6f70",
                                .run = RunKey{AgentKind::claude(), "s-phone"},
                                .toolName = "Bash",
                                .summary = "make deploy",
                                .cwd = "/w/app",
                                .form = ApprovalTicket::currentForm};
    auto hook = std::async(std::launch::async, [&] { return service_->request(ticketLine(ticket), 60); });
    ASSERT_TRUE(eventually([&] {
        return std::ranges::any_of(ntfy_.publishes(),
                                   [](const Json& body) { return body.value("title", "") == "Approve?"; });
    }));

    fs::permissions(home_.config(), fs::perms(0644));
    // Well within the patience of a test, and the deadline is 300 s away.
    ASSERT_EQ(hook.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(hook.get(), R"({"approval":{"_0":"noDecision"}})");
    EXPECT_TRUE(status(*service_).pendingApprovals.empty());
    EXPECT_TRUE(service_->logged("approval 3c4d5e6f70 back at the computer: the phone channels are off"));
}

// A message whose first try met "too many requests" waits to be tried again;
// the file refused meanwhile, it is dropped, and stays dropped once the file
// is mended.
TEST_F(LoosenedConfig, ARetryPendingWhenTheFileIsRefusedIsNeverDelivered) {
    start();
    ASSERT_TRUE(statusShows({"ntfy"}, std::nullopt));
    ntfy_.holdNextPublishOf("queued", 429);
    agentWaits("queued");
    ASSERT_TRUE(ntfy_.waitForHeld());

    const fs::path file = home_.config();
    fs::permissions(file, fs::perms(0644));
    ASSERT_TRUE(eventually([&] { return status(*service_).remoteChannels.empty(); }));
    ntfy_.releaseHeld();
    // The retry comes 2 s after the answer, dropped or sent. Only the held
    // message was answered 429, so only its drop names a second attempt; a
    // first try of another message may be dropped as well.
    EXPECT_TRUE(eventually([&] {
        return publishedAbout("queued") ||
               service_->logged("ntfy: attempt 2/3 dropped, its settings are refused", 0ms);
    }));
    EXPECT_FALSE(publishedAbout("queued"));

    fs::permissions(file, fs::perms(0600));
    ASSERT_TRUE(statusShows({"ntfy"}, std::nullopt));
    agentWaits("mended");
    EXPECT_TRUE(eventually([&] { return publishedAbout("mended"); }));
    EXPECT_FALSE(publishedAbout("queued"));
}

// The folders on the way to the file, judged at every tick as at start: one
// that others may write turns the phone off as a refused file does, naming
// the folder and what to run, and closing it again brings the phone back.
TEST_F(LoosenedConfig, AFolderOfTheFileOpenedToOthersWhileRunningTurnsThePhoneOffUntilClosed) {
    start();
    const fs::path folder = home_.config().parent_path();
    const fs::path configHome = folder.parent_path();
    struct Case {
        const char* name;
        fs::path folder;
    };
    for (const Case& c : {Case{"a1b2c3d4e5", folder}, Case{"b2c3d4e5f6", configHome}}) {
        SCOPED_TRACE(c.folder.string());
        phoneOffWhileOpened(
            c.name, [&] { fs::permissions(c.folder, fs::perms(0777)); }, c.folder,
            "other users can write to it (mode 777)");
    }
    agentWaits("closed");
    EXPECT_TRUE(eventually([&] { return publishedAbout("closed"); }));
    EXPECT_FALSE(publishedAbout("a1b2c3d4e5"));
    EXPECT_FALSE(publishedAbout("b2c3d4e5f6"));
}

// An ACL that lets another user write the file's folder counts as the mode
// does, and the mask that `chmod go-w` sets mends it.
TEST_F(LoosenedConfig, AnACLLettingAnotherUserWriteTheFoldersTurnsThePhoneOffUntilMasked) {
    if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl is not installed (package acl)";
    start();
    const fs::path folder = home_.config().parent_path();
    const uid_t stranger = ::geteuid() == 4242 ? 4243 : 4242;
    const std::string grant = "/usr/bin/setfacl -m u:" + std::to_string(stranger) + ":rwx " + folder.string();
    // Tried first on a folder of its own: a file system without ACLs skips.
    const fs::path trial = home_.path() / "acl-trial";
    fs::create_directory(trial);
    if (std::system(("/usr/bin/setfacl -m u:" + std::to_string(stranger) + ":rwx " + trial.string() + " 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "the file system of " << trial << " keeps no ACLs";
    phoneOffWhileOpened(
        "c3d4e5f6a7", [&] { ASSERT_EQ(std::system(grant.c_str()), 0); }, folder,
        "other users can write to it (mode 770, its ACL lets uid " + std::to_string(stranger) + " write)");
}

// Another user read the topic while config.json was open to them, and
// publishes the approval of a request on its control topic: nothing changes.
// The request went to Telegram, which a token alone does not answer; ntfy
// only said where to answer it. With ntfy alone it stays at the computer.
TEST_F(LoosenedConfig, AnApprovalPublishedOnATopicOthersMayHaveReadChangesNothing) {
    start(true);
    ASSERT_TRUE(statusShows({"telegram", "ntfy"}, std::nullopt));
    fs::permissions(home_.config(), fs::perms(0644));
    ASSERT_TRUE(eventually([&] { return status(*service_).exposedSecrets.has_value(); }));
    fs::permissions(home_.config(), fs::perms(0600));
    ASSERT_TRUE(statusShows({"telegram", "ntfy"}, std::nullopt));

    auto published = [&](const std::string& start) -> std::optional<Json> {
        for (const auto& body : ntfy_.publishes())
            if (body.value("message", "").starts_with(start)) return body;
        return std::nullopt;
    };
    auto asked = waitingRequest("d4e5f6a7b8");
    asked.summary = "rm -rf ~/important";
    auto hook = std::async(std::launch::async, [&] { return service_->request(ticketLine(asked), 60); });
    ASSERT_TRUE(eventually([&] { return sentToTelegramAbout("rm -rf ~/important"); }));
    std::optional<Json> notice;
    ASSERT_TRUE(eventually([&] { return (notice = published("Claude in app wants to use Bash:")).has_value(); }));
    EXPECT_EQ(notice->value("title", ""), "Approve?");
    EXPECT_FALSE(notice->contains("actions")) << notice->dump();
    EXPECT_TRUE(notice->value("message", "").ends_with(
        "Others may have read this ntfy topic, so it carries notices only. Answer in Telegram or at the computer, "
        "or replace the topic to answer here."))
        << notice->dump();

    ntfy_.addMessage("t-3f9a-ctl", "m1", "approve:d4e5f6a7b8", std::time(nullptr));
    ASSERT_TRUE(eventually([&] { return published("\u26D4\uFE0F Nothing was changed").has_value(); }))
        << service_->output();
    EXPECT_EQ(hook.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    const Json message = {{"message_id", 77},
                          {"chat", {{"id", phoneChat}}},
                          {"date", static_cast<int64_t>(std::time(nullptr))},
                          {"text", "Approve?"}};
    telegram_.addUpdate({{"callback_query", {{"id", "q1"}, {"data", "deny:d4e5f6a7b8"}, {"message", message}}}});
    ASSERT_EQ(hook.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(hook.get(), R"({"approval":{"_0":"deny"}})");

    auto config = OrviaJSON::decode<OrviaConfig>(configText_, OrviaConfig{});
    config.remote.telegram.enabled = false;
    const auto set = service_->request(OrviaJSON::encode(toJSON(DaemonRequest(DaemonRequest::SetConfig{config})), false));
    ASSERT_EQ(set.find("error"), std::string::npos) << set;
    ASSERT_TRUE(statusShows({"ntfy"}, std::nullopt));
    EXPECT_EQ(service_->request(ticketLine(waitingRequest("e5f6a7b8c9")), 60), R"({"approval":{"_0":"noDecision"}})");
    EXPECT_TRUE(service_->logged("approval e5f6a7b8c9 stays at the computer: others may have read the ntfy topic"));
    EXPECT_FALSE(std::ranges::any_of(ntfy_.publishes(), [](const Json& body) { return body.contains("actions"); }));
}

// Once others could read the file, its token and topic may be known to them:
// the status says so, with how to replace them, after the file is mended
// and across a restart, until the ones in use are new; the state folder
// keeps only fingerprints of them.
TEST_F(LoosenedConfig, TokenAndTopicOthersMayHaveReadAreToldUntilReplacedEvenAcrossARestart) {
    start(true);
    ASSERT_TRUE(statusShows({"telegram", "ntfy"}, std::nullopt));
    EXPECT_EQ(status(*service_).exposedSecrets, std::nullopt);
    const fs::path file = home_.config();
    const std::string where = " in " + file.string() + " may have been read by other users";
    const std::string settings = ", in Settings > Phone or in " + file.string();
    const std::string both = "the Telegram bot token and the ntfy topic" + where +
                             ", so ntfy carries notices only; replace them with a new bot token from @BotFather and a "
                             "new ntfy topic" +
                             settings;
    const std::string tokenOnly = "the Telegram bot token" + where + "; replace it with a new bot token from @BotFather" + settings;

    fs::permissions(file, fs::perms(0644));
    DaemonStatus shown;
    ASSERT_TRUE(eventually([&] {
        shown = status(*service_);
        return shown.exposedSecrets == both;
    })) << shown.renderText();
    EXPECT_NE(shown.renderText().find("\nSettings: " + both), std::string::npos);

    fs::permissions(file, fs::perms(0600));
    ASSERT_TRUE(statusShows({"telegram", "ntfy"}, std::nullopt));
    EXPECT_EQ(status(*service_).exposedSecrets, both);
    EXPECT_EQ(std::ranges::count(service_->lines(), both), 1);
    const fs::path record = OrviaPaths::supportDir(home_.dirs()) / "exposed-secrets.json";
    const std::string kept = readFile(record);
    EXPECT_EQ(kept.find(FakeTelegram::token), std::string::npos) << kept;
    EXPECT_EQ(kept.find("t-3f9a"), std::string::npos) << kept;
    EXPECT_EQ(fs::status(record).permissions(), fs::perms(0600));

    launch();
    ASSERT_TRUE(statusShows({"telegram", "ntfy"}, std::nullopt));
    EXPECT_EQ(status(*service_).exposedSecrets, both);

    auto config = OrviaJSON::decode<OrviaConfig>(configText_, OrviaConfig{});
    auto replace = [&] {
        const auto set = service_->request(OrviaJSON::encode(toJSON(DaemonRequest(DaemonRequest::SetConfig{config})), false));
        ASSERT_EQ(set.find("error"), std::string::npos) << set;
    };
    config.remote.ntfy.topic = "t-new-7c1e";
    replace();
    EXPECT_EQ(status(*service_).exposedSecrets, tokenOnly);
    config.remote.telegram.botToken = "999:new-token";
    replace();
    EXPECT_EQ(status(*service_).exposedSecrets, std::nullopt);
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(service_->logged("the phone's secrets that other users may have read are no longer in use"));
}

// The note names only what was in the file while others could read it: a
// folder others could write while the file stayed closed names nothing, and a
// file open to others at start names nothing until it is read, then only the
// topic of ntfy alone.
TEST_F(LoosenedConfig, TheNoteNamesOnlyTheSecretsInTheFileWhileOthersCouldReadIt) {
    start();
    ASSERT_TRUE(statusShows({"ntfy"}, std::nullopt));
    const fs::path file = home_.config();
    const fs::path folder = file.parent_path();
    fs::permissions(folder, fs::perms(0777));
    ASSERT_TRUE(eventually([&] { return status(*service_).remoteChannels.empty(); }));
    EXPECT_EQ(status(*service_).exposedSecrets, std::nullopt);
    fs::permissions(folder, fs::perms(0700));
    ASSERT_TRUE(statusShows({"ntfy"}, std::nullopt));
    EXPECT_EQ(status(*service_).exposedSecrets, std::nullopt);

    fs::permissions(file, fs::perms(0644));
    launch();
    DaemonStatus shown = status(*service_);
    ASSERT_TRUE(shown.configProblem.has_value()) << shown.renderText();
    EXPECT_TRUE(shown.remoteChannels.empty());
    EXPECT_EQ(shown.exposedSecrets, std::nullopt);

    fs::permissions(file, fs::perms(0600));
    ASSERT_TRUE(statusShows({"ntfy"}, std::nullopt));
    const std::string topicOnly = "the ntfy topic in " + file.string() +
                                  " may have been read by other users, so ntfy carries notices only; replace it with a "
                                  "new ntfy topic, in Settings > Phone or in " +
                                  file.string();
    EXPECT_EQ(status(*service_).exposedSecrets, topicOnly);
    EXPECT_TRUE(service_->logged(topicOnly));
}

} // namespace
} // namespace orvia::testing
