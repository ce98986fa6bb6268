#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaRemoteTests/FakeNtfy.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;

/// A running service whose phone is an ntfy topic on a fake server, named in
/// an owner-only configuration; the user is away, so alerts go to the phone.
class LoosenedConfig : public ::testing::Test {
protected:
    void start() {
        std::ofstream(home_.config()) << R"({"remote":{"ntfy":{"enabled":true,"server":")" + ntfy_.base() +
                                             R"(","topic":"t-3f9a"}}})";
        fs::permissions(home_.config(), fs::perms(0600));
        service_.emplace(home_, std::map<std::string, std::string>{{"ORVIA_FORCE_AWAY", "1"}});
        ASSERT_TRUE(service_->ready());
    }

    /// An agent that waits for the user, saying `what`: its alert goes to
    /// every channel.
    void agentWaits(const std::string& what) {
        const std::string line = R"({"hook":{"events":[{"agent":"claude","kind":"permissionRequested","message":")" +
                                 what + R"(","sessionID":")" + what + R"(","timestamp":")" + nowText() + R"("}]}})";
        ASSERT_EQ(service_->request(line), R"({"ok":{}})");
    }

    /// Whether the server was sent the alert of the agent saying `what`.
    bool publishedAbout(const std::string& what) const {
        return std::ranges::any_of(ntfy_.publishes(), [&](const Json& body) { return body.value("message", "") == what; });
    }

    // Declared first: the fake outlives the service that polls it.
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
         ": it holds a secret and other users can read it (mode 644); run `chmod 600 " + file.string() + "`"},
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

} // namespace
} // namespace orvia::testing
