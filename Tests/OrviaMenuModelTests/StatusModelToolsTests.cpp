#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "OrviaMenuModelTests/ModelFixture.hpp"

namespace orvia::testing {
namespace {

using ::testing::ElementsAre;

class StatusModelTools : public ModelFixture {
protected:
    std::unique_ptr<StatusModel> model = makeModel();

    // Runs the tool once and waits for the run to end.
    void runOnce() {
        model->runCLI({"setup"}, "Setting up\u2026");
        EXPECT_EQ(model->busy(), "Setting up\u2026");
        ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    }
};

struct ToolCase {
    const char* name;
    const char* script;
    std::optional<std::string> error;
};

TEST_F(StatusModelTools, OutcomeOfOneRun) {
    const std::vector<ToolCase> cases = {
        {"success", "echo fine\nexit 0\n", std::nullopt},
        {"standard error, unchanged", "echo out\necho 'hooks file unreadable' >&2\nexit 1\n",
         "hooks file unreadable\n"},
        {"only standard output", "printf 'no service installed'\nexit 3\n", "no service installed"},
        {"fails silently", "exit 2\n", ""},
    };
    for (const auto& c : cases) {
        writeTool(c.script);
        runOnce();
        EXPECT_EQ(model->lastError(), c.error) << c.name;
    }
}

TEST_F(StatusModelTools, ToolThatCannotStart) {
    writeTool("exit 0\n");
    std::filesystem::permissions(toolPath, std::filesystem::perms::owner_read);
    runOnce();
    EXPECT_EQ(model->lastError(), "could not run " + toolPath.string());

    std::filesystem::remove(toolPath);
    runOnce();
    EXPECT_EQ(model->lastError(), "could not run " + toolPath.string());

    // No tool passed the trust rule: nothing is run, and the error says why.
    toolPath.clear();
    runOnce();
    EXPECT_EQ(model->lastError(), "found no orvia tool that only you or root can change");
}

TEST_F(StatusModelTools, ErrorOutlivesTheRunsQueuedBehindItAndEveryRunPollsAgain) {
    FakeDaemon daemon(socketPath());
    // "install all" fails; every other command succeeds.
    writeTool("if [ \"$1 $2\" = 'install all' ]; then echo 'no agent folder' >&2; exit 1; fi\nsleep 0.1\n");
    model->runCLI({"install", "all"}, "Connecting agents\u2026");
    model->runCLI({"daemon", "restart"}, "Restarting\u2026");
    model->runCLI({"helper", "install"}, "Installing helper\u2026");
    ASSERT_TRUE(waitUntil([&] { return model->busy() == "Restarting\u2026"; }));
    EXPECT_EQ(model->lastError(), "no agent folder\n") << "shown while the next run goes";
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->lastError(), "no agent folder\n") << "kept after the runs behind it succeeded";
    ASSERT_TRUE(waitUntil([&] { return daemon.count("status") >= 3 && daemon.count("getConfig") >= 3; }));

    // Trying the same command again keeps the error until it succeeds.
    writeTool("sleep 0.1\n");
    model->runCLI({"install", "all"}, "Connecting agents\u2026");
    EXPECT_EQ(model->lastError(), "no agent folder\n");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_FALSE(model->lastError());
}

TEST_F(StatusModelTools, DismissedErrorGoesAndALaterFailureShowsItsOwn) {
    writeTool("echo \"$1 broke\" >&2\nexit 1\n");
    model->runCLI({"setup"}, "Setting up\u2026");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->lastError(), "setup broke\n");
    model->dismissError();
    EXPECT_FALSE(model->lastError());

    model->runCLI({"setup"}, "Setting up\u2026");
    model->runCLI({"helper", "install"}, "Installing helper\u2026");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->lastError(), "helper broke\n");
    // Its command is what a success must match: another one's success leaves it.
    writeTool("exit 0\n");
    model->runCLI({"setup"}, "Setting up\u2026");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->lastError(), "helper broke\n");
}

TEST_F(StatusModelTools, RunsGoOneAfterAnotherAndBusyFollowsThem) {
    const auto log = directory.path() / "log";
    const auto gate = directory.path() / "gate-";
    // Each run logs its start, waits for the test to open its gate, logs its end.
    writeTool("echo \"start $1\" >> " + log.string() + "\n" +
              "i=0; while [ ! -e " + gate.string() + "$1 ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n" +
              "echo \"end $1\" >> " + log.string() + "\n");
    auto lines = [&] {
        std::vector<std::string> found;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) found.push_back(line);
        return found;
    };

    model->runCLI({"install", "all"}, "Connecting agents\u2026");
    model->runCLI({"helper", "install"}, "Installing helper\u2026");
    EXPECT_EQ(model->busy(), "Connecting agents\u2026");
    ASSERT_TRUE(waitUntil([&] { return lines().size() == 1; }));
    spin(std::chrono::milliseconds(100));
    EXPECT_THAT(lines(), ElementsAre("start install")) << "the second run started before the first ended";

    std::ofstream(gate.string() + "install");
    ASSERT_TRUE(waitUntil([&] { return model->busy() == "Installing helper\u2026"; }));
    std::ofstream(gate.string() + "helper");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_THAT(lines(), ElementsAre("start install", "end install", "start helper", "end helper"));
}

} // namespace
} // namespace orvia::testing
