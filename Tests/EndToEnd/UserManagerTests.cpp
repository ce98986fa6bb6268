#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEnd/ProgramWithoutItsLibrary.hpp"
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "EndToEnd/UserManager.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"

namespace orvia::testing {
namespace {

const std::string unitName = "orviad.service";

/// The service's unit, as the installer writes it, under a real user
/// manager of a test home, with `program` as the service's.
class UnitUnderManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!manager.ready()) {
            if (!IsSkipped()) FAIL() << "the user manager does not answer:\n" << manager.log();
        }
    }
    ~UnitUnderManager() override {
        if (manager.ready()) manager.systemctl({"stop", unitName});
    }

    /// Writes the unit for `program` and has the manager read it.
    void install(const std::filesystem::path& program) {
        home.write(".config/systemd/user/" + unitName, DaemonInstaller::unit(program).render());
        const auto reload = manager.systemctl({"daemon-reload"});
        ASSERT_EQ(reload.status, 0) << reload.err << manager.log();
    }

    /// A program that ends as the loader ends one whose library is missing.
    std::filesystem::path endsWith127() {
        const auto program = home.write("bin/orviad", "#!/bin/sh\nexit 127\n");
        ::chmod(program.c_str(), 0755);
        return program;
    }

    /// Whether the unit rests before its next start, as systemd's automatic
    /// restart does after a start that ended before its program ran.
    bool rests() const {
        return manager.controlCommand(unitName) ==
               std::vector<std::string>{"/bin/sleep", std::to_string(DaemonStart::failureRest.count())};
    }

    std::filesystem::path mark() const { return manager.runtimeFolder() / DaemonStart::restMarkName; }

    /// A start the unit rests in, stopped there: the mark of the start that
    /// failed stays.
    void stopDuringTheRest() {
        ASSERT_EQ(manager.systemctl({"start", unitName}).status, 0);
        ASSERT_TRUE(eventually([&] { return rests(); })) << manager.log();
        ASSERT_EQ(manager.systemctl({"stop", unitName}).status, 0);
        ASSERT_TRUE(std::filesystem::exists(mark()));
    }

    TestHome home;
    UserManager manager{home};
};

// The loader's 127: systemd shows it only until the next start begins, and
// the automatic restart after it rests 20 seconds in ExecStartPre, where
// systemd shows "activating", "start-pre" and no status. The status names
// the library all the same, with what mends it.
TEST_F(UnitUnderManager, TheStatusNamesTheMissingLibraryDuringTheRestAfterA127) {
    const auto program = programWithoutItsLibrary(home);
    if (!program) GTEST_SKIP() << "no C compiler at /usr/bin/cc";
    install(*program);
    ASSERT_EQ(manager.systemctl({"start", unitName}).status, 0);
    ASSERT_TRUE(eventually([&] { return rests(); })) << manager.log();

    const std::vector<std::string> properties{"ActiveState", "SubState", "ExecMainStatus"};
    const std::map<std::string, std::string> resting{
        {"ActiveState", "activating"}, {"SubState", "start-pre"}, {"ExecMainStatus", "0"}};
    EXPECT_EQ(manager.show(unitName, properties), resting);
    const auto result = runTool({"status"}, home.environment());
    // Still the same rest: the status was asked during it.
    EXPECT_TRUE(rests());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: the background service is not running\norvia: its program " + program->string() +
                              " ended before it ran, with status 127 (a library it needs cannot be loaded: libgone.so is "
                              "not found); install the package that holds it (`apt-file search libgone.so` names it), "
                              "then run `orvia daemon restart`\n");
}

// Only systemd's own restart after a failed start rests: a stop in the
// second before it comes, then a start asked for once the cause is mended,
// goes on at once.
TEST_F(UnitUnderManager, AStartAskedForAfterAFailedStartAndAStopInTheHoldOffDoesNotRest) {
    const auto program = endsWith127();
    install(program);
    // The stop must come before systemd's restart, a second after the end;
    // a busy machine may miss that second, and then tries again.
    bool stoppedInTheHoldOff = false;
    for (int attempt = 0; attempt < 5 && !stoppedInTheHoldOff; ++attempt) {
        std::filesystem::remove(mark());
        ASSERT_EQ(manager.systemctl({"start", unitName}).status, 0);
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(mark()); }, patience, std::chrono::milliseconds(2)));
        ASSERT_EQ(manager.systemctl({"stop", unitName}).status, 0);
        // systemd's restart had not come: it would have counted itself.
        stoppedInTheHoldOff = manager.show(unitName, {"NRestarts"})["NRestarts"] == "0";
    }
    ASSERT_TRUE(stoppedInTheHoldOff) << "every stop came after the hold-off";

    home.write("bin/orviad", "#!/bin/sh\nexec sleep 600\n");
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(manager.systemctl({"start", unitName}).status, 0);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, std::chrono::seconds(DaemonStart::failureRest) / 2);
    EXPECT_EQ(manager.show(unitName, {"ActiveState"})["ActiveState"], "active");
}

// `orvia daemon restart` after a start that failed, its rest stopped and its
// cause mended: the earlier start's mark is not taken for this one's end.
TEST_F(UnitUnderManager, TheToolsRestartTakesNoEarlierStartsEndForItsOwn) {
    install(endsWith127());
    ASSERT_NO_FATAL_FAILURE(stopDuringTheRest());
    // The unit is written anew for the service beside the tool.
    const auto result = runTool({"daemon", "restart"}, home.environment());
    EXPECT_EQ(result.status, 0) << result.err << manager.log();
    EXPECT_EQ(result.out, "Started the background service.\n");
    EXPECT_EQ(manager.show(unitName, {"ActiveState"})["ActiveState"], "active");
    EXPECT_FALSE(std::filesystem::exists(mark()));
}

} // namespace
} // namespace orvia::testing
