#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/HookInBackground.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaRemoteTests/FakeNtfy.hpp"

namespace orvia::testing {
namespace {

/// A service away from the computer whose phone is an ntfy topic on a fake
/// server, asked through `orvia hook` as Claude Code asks.
class PhoneCallField : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(home_.config()) << R"({"remote":{"ntfy":{"enabled":true,"server":")" + ntfy_.base() +
                                             R"(","topic":"alerts"}}})";
        // Owner-only, as the service writes it: it holds secrets.
        std::filesystem::permissions(home_.config(), std::filesystem::perms(0600));
        service_.emplace(home_, std::map<std::string, std::string>{{"ORVIA_FORCE_AWAY", "1"}});
        ASSERT_TRUE(service_->ready());
    }

    /// Runs `orvia hook` in the background for a permission request in the
    /// folder `cwd` to run `ls` with the other fields of `input`; it waits
    /// for the phone's answer.
    void askToRun(const std::string& session, const std::string& cwd, Json input) {
        input["command"] = "ls";
        hooks_.push_back(askInBackground(home_, session, "Bash", input, cwd));
    }

    /// The message of the approval published for the folder whose name
    /// starts with `folder`, once it came.
    std::optional<std::string> approvalIn(const std::string& folder) const {
        std::optional<std::string> found;
        eventually([&] {
            for (const auto& published : ntfy_.publishes())
                if (published.value("title", "") == "Approve?" &&
                    published.value("message", "").starts_with("Claude in " + folder))
                    found = published.value("message", "");
            return found.has_value();
        });
        return found;
    }

    // Declared first: the fake outlives the service that talks to it, and
    // the waiting hooks end when the service is gone.
    FakeNtfy ntfy_;
    ServiceHome home_;
    std::vector<std::shared_future<ChildResult>> hooks_;
    std::optional<ServiceUnderTest> service_;
};

// A text that reads as a number, a boolean, null or JSON shows quoted: the
// phone never shows "5" as 5, so what it approves is what runs.
TEST_F(PhoneCallField, AnApprovalShowsATextThatReadsAsAnotherValueQuoted) {
    askToRun("s-texts", "/w/texts", Json{{"timeout", "5"}, {"run_in_background", "false"}, {"filter", "[]"}, {"limit", "null"}});
    askToRun("s-values", "/w/values", Json{{"timeout", 5}, {"run_in_background", false}, {"filter", Json::array()}, {"limit", nullptr}});

    EXPECT_EQ(approvalIn("texts"),
              "Claude in texts wants to use Bash:\nls\nfilter: \"[]\"\nlimit: \"null\"\nrun_in_background: \"false\"\ntimeout: \"5\"");
    EXPECT_EQ(approvalIn("values"),
              "Claude in values wants to use Bash:\nls\nfilter: []\nlimit: null\nrun_in_background: false\ntimeout: 5");
}

// A folder named to look like the start of a request, followed by blanks
// that draw as nothing, would push the real request out of a folded
// notification: its blanks are written out.
TEST_F(PhoneCallField, AnApprovalWritesOutTheBlanksOfItsFolder) {
    std::string blanks;
    std::string written;
    for (int i = 0; i < 70; ++i) {
        blanks += "\u2800";
        written += "\\u2800";
    }
    const std::string folder = "proj wants to use Read: README.md";
    askToRun("s-blank", "/w/" + folder + blanks, Json::object());

    EXPECT_EQ(approvalIn(folder), "Claude in " + folder + written + " wants to use Bash:\nls");
}

} // namespace
} // namespace orvia::testing
