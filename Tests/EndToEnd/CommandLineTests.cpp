#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEnd/FakeService.hpp"
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/ToolUnderTest.hpp"

using namespace orvia::testing;

TEST(CommandLine, AnswersEveryCommandLineWithTheRightStreamAndStatus) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool usageOnOut;
        bool usageOnErr;
        std::string errBegins;
    };
    const std::vector<Case> cases{
        {{"--help"}, 0, true, false, ""},
        {{}, 2, false, true, "usage: orvia"},
        {{"frobnicate"}, 2, false, true, "orvia: unknown command: frobnicate\n"},
        {{"install"}, 2, false, true, "orvia: wrong arguments for install\n"},
        {{"install", "claude", "codex"}, 2, false, true, "orvia: wrong arguments for install\n"},
        {{"install", "nosuch"}, 2, false, true, "orvia: unknown agent: nosuch\n"},
        {{"uninstall"}, 2, false, true, "orvia: wrong arguments for uninstall\n"},
        {{"uninstall", "Claude"}, 2, false, true, "orvia: unknown agent: Claude\n"},
        {{"--version", "x"}, 2, false, true, "orvia: wrong arguments for --version\n"},
        {{"daemon"}, 2, false, true, "orvia: wrong arguments for daemon\n"},
        {{"daemon", "start"}, 2, false, true, "orvia: unknown daemon command: start\n"},
        {{"daemon", "install", "now"}, 2, false, true, "orvia: wrong arguments for daemon\n"},
        {{"helper"}, 2, false, true, "orvia: wrong arguments for helper\n"},
        {{"helper", "remove"}, 2, false, true, "orvia: unknown helper command: remove\n"},
        {{"setup", "all"}, 2, false, true, "orvia: wrong arguments for setup\n"},
    };
    TestHome home;
    for (const auto& c : cases) {
        std::string line;
        for (const auto& argument : c.arguments) line += argument + " ";
        SCOPED_TRACE(line);
        auto result = runTool(c.arguments, home.environment());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out.find("usage: orvia") != std::string::npos, c.usageOnOut) << result.out;
        EXPECT_EQ(result.err.find("usage: orvia") != std::string::npos, c.usageOnErr) << result.err;
        EXPECT_TRUE(result.err.starts_with(c.errBegins)) << result.err;
        if (c.status != 0) {
            EXPECT_FALSE(result.err.empty());
        }
    }
}

TEST(CommandLine, PrintsTheVersion) {
    TestHome home;
    auto result = runTool({"--version"}, home.environment());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "0.5.0\n");
    EXPECT_EQ(result.err, "");
}

// The tool is linked statically, where the C library reaches the password
// database only through its name service modules at run time. Grok running
// Claude's entry sends nothing while Grok's own hooks file lies in the home
// folder, so the request shows which home the tool found.
TEST(CommandLine, FindsTheHomeFolderInThePasswordDatabaseWithoutHOME) {
    if (runChild({"/usr/bin/unshare", "--mount", "/bin/true"}, {}).status != 0)
        GTEST_SKIP() << "needs root: a private mount namespace (unshare --mount)";
    for (bool grokFileInHome : {false, true}) {
        SCOPED_TRACE(grokFileInHome ? "Grok's file in the passwd home" : "no Grok file");
        TestHome home;
        if (grokFileInHome) home.write(".grok/hooks/orvia.json", "{}");
        FakeService service(home.path());
        // Our own entry, bind-mounted over /etc/passwd in a private mount namespace only.
        const std::filesystem::path passwd = home.path() / "passwd";
        std::ofstream(passwd) << "tester:x:" << ::getuid() << ":" << ::getgid() << "::" << home.path().string() << ":/bin/sh\n";
        auto environment = home.environment({{"GROK_HOOK_EVENT", "Stop"}});
        environment.erase("HOME");

        auto result = runChild({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                "mount --bind \"$0\" /etc/passwd && exec \"$1\" hook --agent claude", passwd.string(),
                                toolPath()},
                               environment, R"({"hook_event_name":"Stop","session_id":"s1"})");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(service.requests().size(), grokFileInHome ? 0u : 1u);
    }
}
