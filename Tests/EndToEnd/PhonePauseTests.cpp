#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/DaemonResponse.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

const std::string sharedReason = "It runs in Codex's shared background process, which can't be paused alone.";

/// A service whose phone is the file channel, with a Codex session whose
/// hooks run under Codex's shared background process, reported by the real
/// hook tool.
class PhonePause : public ::testing::Test {
protected:
    void SetUp() override {
        service_.emplace(home_, std::map<std::string, std::string>{{"ORVIA_TEST_REMOTE", phone_.string()},
                                                              {"ORVIA_FORCE_AWAY", "1"}});
        ASSERT_TRUE(service_->ready());
    }

    /// Runs the hook tool for a prompt of the session under a stand-in of
    /// "codex app-server": a shell under Codex's name with that argument.
    void promptInSharedProcess(const std::string& session, const std::string& cwd) {
        const auto codex = home_.path() / "codex";
        if (!std::filesystem::exists(codex)) {
            std::filesystem::copy_file("/bin/sh", codex);
            std::filesystem::permissions(codex, std::filesystem::perms::owner_all);
        }
        // "; exit" keeps the shell from replacing itself with the tool.
        auto result = runChild({codex.string(), "-c", toolPath() + " hook --agent codex; exit $?", "app-server"},
                               home_.environment(),
                               R"({"hook_event_name":"UserPromptSubmit","session_id":")" + session + R"(","cwd":")" +
                                   cwd + R"("})");
        ASSERT_EQ(result.status, 0) << result.err;
    }

    /// The plain-text reply to a phone command.
    std::string phone(const std::string& text) {
        auto line =
            service_->request(OrviaJSON::encode(toJSON(DaemonRequest(DaemonRequest::RemoteCommand{text})), false));
        auto response = OrviaJSON::decode<DaemonResponse>(line);
        auto reply = std::get_if<DaemonResponse::Text>(&response);
        return reply ? reply->text : "not a text reply: " + line;
    }

    /// The note that opens a status reply: its lines up to the first empty one.
    static std::string note(const std::string& reply) { return reply.substr(0, reply.find("\n\n")); }

    bool phoneHas(const std::string& fragment) const {
        for (const auto& line : channelLines(phone_))
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }

    ServiceHome home_;
    std::filesystem::path phone_ = home_.path() / "phone.log";
    std::optional<ServiceUnderTest> service_;
};

TEST_F(PhonePause, ARunInTheSharedProcessAloneIsNotPausedAndTheReplySaysWhy) {
    promptInSharedProcess("s-web", "/w/web");
    auto runs = status(*service_).runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].run.status, RunStatus::working);
    EXPECT_FALSE(runs[0].run.pid);
    EXPECT_TRUE(runs[0].run.sharedProcess);

    EXPECT_EQ(note(phone("/pause")), "⏸ Nothing could be paused\nCan't pause Codex · web: " + sharedReason);
    EXPECT_EQ(status(*service_).runs[0].run.status, RunStatus::working);
    // The alert gives the same reason, never a promise that the next tool call mends it.
    EXPECT_TRUE(eventually([&] { return phoneHas(sharedReason); }));
    EXPECT_FALSE(phoneHas("isn't known yet"));
    EXPECT_EQ(note(phone("/resume")), "▶️ Nothing was paused");
}

TEST_F(PhonePause, BesideAPausableRunOnlyThatOneIsNamedAsPaused) {
    OwnedProcess agent({"/bin/sleep", "300"}, {}, home_.path() / "agent.log");
    ASSERT_EQ(service_->request(hookLine("s-api", "promptSubmitted", agent.pid(), "/w/api")), R"({"ok":{}})");
    promptInSharedProcess("s-web", "/w/web");

    EXPECT_EQ(note(phone("/pause")), "⏸ Paused Claude · api\nCan't pause Codex · web: " + sharedReason);
    auto runs = status(*service_).runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].run.status, RunStatus::paused);
    EXPECT_EQ(runs[1].run.status, RunStatus::working);
    EXPECT_TRUE(service_->logged("froze claude:s-api (1 processes)"));

    // Each run on its own: the shared one alone can't be paused, the other is already.
    EXPECT_EQ(note(phone("/pause 2")), "⏸ Nothing could be paused\nCan't pause Codex · web: " + sharedReason);
    EXPECT_EQ(note(phone("/pause 1")), "⏸ Nothing could be paused");
    EXPECT_EQ(note(phone("/resume 1")), "▶️ Resumed Claude · api");
    EXPECT_EQ(note(phone("/resume")), "▶️ Nothing was paused");
}

} // namespace
} // namespace orvia::testing
