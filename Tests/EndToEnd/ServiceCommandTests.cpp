#include <gtest/gtest.h>

#include <sys/stat.h>

#include "EndToEnd/PrivateMachine.hpp"
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaPlatformTests/StandInProgram.hpp"

namespace orvia::testing {
namespace {

using Calls = std::vector<std::vector<std::string>>;

/// The tool run inside a private machine whose systemctl is a stand-in.
class ServiceCommandTest : public ::testing::Test {
protected:
    /// `body`: what the stand-in does after recording its call; it succeeds by default.
    explicit ServiceCommandTest(const std::string& body = "")
        : systemctl(home.path() / "stand-in", "systemctl", body), machine({{}, systemctl.path()}) {}

    ChildResult tool(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra = {}) {
        std::vector<std::string> command{toolPath()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return machine.run(command, home.environment(extra));
    }

    std::string binFolder() const { return std::filesystem::path(toolPath()).parent_path().string(); }

    TestHome home;
    StandInProgram systemctl;
    PrivateMachine machine;
};

TEST_F(ServiceCommandTest, SetupConnectsTheAgentsFoundAndStartsTheServiceBesideTheTool) {
    std::filesystem::create_directories(home.path() / ".claude");
    auto result = tool({"setup"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Started the background service (orviad.service)."), std::string::npos) << result.out;
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".claude/settings.json"));

    EXPECT_EQ(systemctl.calls(), (Calls{{"--user", "disable", "--now", "orviad.service"},
                                       {"--user", "daemon-reload"},
                                       {"--user", "enable", "--now", "orviad.service"}}));
    const auto unit = FileText::read(home.path() / ".config/systemd/user/orviad.service");
    EXPECT_NE(unit.find("\nExecStart=" + binFolder() + "/orviad\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nStandardOutput=append:" + (home.path() / ".local/state/orvia/orviad.log").string() + "\n"),
              std::string::npos)
        << unit;

    result = tool({"daemon", "restart"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(systemctl.calls().back(), (std::vector<std::string>{"--user", "restart", "orviad.service"}));
}

TEST_F(ServiceCommandTest, TheHelperIsInstalledForTheUserWhoRanTheToolAsRoot) {
    auto refused = tool({"helper", "install"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "orvia: cannot tell which user the helper is for: run `orvia helper install` as that "
                           "user, or through sudo\n");
    EXPECT_TRUE(systemctl.calls().empty());

    auto result = tool({"helper", "install"}, {{"SUDO_UID", "1000"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Installed the helper (orvia-helper.service) for uid 1000."), std::string::npos);
    EXPECT_EQ(systemctl.calls(), (Calls{{"disable", "--now", "orvia-helper.service"},
                                       {"daemon-reload"},
                                       {"enable", "--now", "orvia-helper.service"}}));
    const auto binary = machine.inside("/usr/local/libexec/orvia/orvia-helper");
    EXPECT_EQ(FileText::read(binary), FileText::read(binFolder() + "/orvia-helper"));
    struct stat info {};
    ASSERT_EQ(::stat(binary.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    const auto unit = FileText::read(machine.inside("/etc/systemd/system/orvia-helper.service"));
    EXPECT_NE(unit.find("\nExecStart=/usr/local/libexec/orvia/orvia-helper --allow-uid 1000\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".local/state/orvia/helper-staging"));

    result = tool({"helper", "uninstall"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(binary));
    EXPECT_FALSE(std::filesystem::exists(machine.inside("/etc/systemd/system/orvia-helper.service")));
}

TEST_F(ServiceCommandTest, AToolWithoutItsServiceBesideItSaysWhereItLooked) {
    const auto lone = home.path() / "lone/orvia";
    std::filesystem::create_directories(lone.parent_path());
    std::filesystem::copy_file(toolPath(), lone);
    auto result = machine.run({lone.string(), "daemon", "install"}, home.environment());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: cannot find orviad beside this tool (looked for " +
                              (lone.parent_path() / "orviad").string() + ")\n");
    EXPECT_TRUE(systemctl.calls().empty());
}

class FailingSystemctlTest : public ServiceCommandTest {
protected:
    FailingSystemctlTest() : ServiceCommandTest("echo 'Failed to connect to bus: No medium found' >&2; exit 1") {}
};

TEST_F(FailingSystemctlTest, SetupAndRestartPassSystemctlsReasonOn) {
    auto result = tool({"setup"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: /usr/bin/systemctl --user daemon-reload exited 1: Failed to connect to bus: No "
                          "medium found\n");
    result = tool({"daemon", "restart"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: /usr/bin/systemctl --user restart orviad.service exited 1: Failed to connect to "
                          "bus: No medium found\n");
}

} // namespace
} // namespace orvia::testing
