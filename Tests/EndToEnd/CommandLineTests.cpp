#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        {{"daemon", "install"}, 1, false, false, "orvia: the service installer is not available yet\n"},
        {{"daemon", "restart"}, 1, false, false, "orvia: the service installer is not available yet\n"},
        {{"helper", "install"}, 1, false, false, "orvia: the helper installer is not available yet\n"},
        {{"helper", "uninstall"}, 1, false, false, "orvia: the helper installer is not available yet\n"},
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
