/*
 * Tests the pending-update check against apt. It covers whether a simulated upgrade listing names
 * an upgrade, and how a direct check calls a scripted apt-get and treats its failures. It also
 * covers how the cached sensor answers at once from its last result while refreshing in the
 * background, at most every 900 seconds of a clock the test moves by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "OrviaPlatform/OSUpdateSensor.hpp"
#include "OrviaPlatformTests/ScratchFolder.hpp"

using namespace orvia;
namespace fs = std::filesystem;

namespace {

// A stand-in apt-get: records its arguments, then prints `output` and exits with `status`.
fs::path standIn(const fs::path& folder, const std::string& body) {
    auto path = folder / "apt-get";
    // On each run the script appends its whole argument line to calls, so the file holds one line
    // per invocation, and then it runs body. The owner_all permission makes it executable.
    std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> \"" << (folder / "calls").string() << "\"\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

int lineCount(const fs::path& path) {
    std::ifstream file(path);
    int count = 0;
    for (std::string line; std::getline(file, line);) ++count;
    return count;
}

} // namespace

TEST(OSUpdateSensor, UpgradeListingHasAnInstLine) {
    struct Case {
        std::string output;
        bool pending;
    };
    // Only a line that begins with Inst and a space counts, and it may sit on any line. An
    // indented Inst-like, the word Installing, or a Conf line alone does not count.
    const Case cases[] = {
        {"", false},
        {"Inst libc6 [2.36-9] (2.36-9+deb12u4 Debian-Security:12/stable-security [amd64])\n"
         "Conf libc6 (2.36-9+deb12u4 Debian-Security:12/stable-security [amd64])\n",
         true},
        {"Conf libc6\nInst tzdata [2024a-0] (2024b-0 Debian:12.8/stable [all])", true},
        {"Reading package lists...\nThe following packages have been kept back:\n  Inst-like\n", false},
        {"Installing nothing\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(OSUpdateSensor::listsUpgrades(c.output), c.pending) << c.output;
}

TEST(OSUpdateSensor, CheckAsksAptAndCountsFailuresAsNothingPending) {
    struct Case {
        const char* label;
        std::string body; // empty: no apt-get at all
        bool pending;
    };
    // A non-zero exit counts as nothing pending even when an Inst line was printed. So does a
    // program path that does not exist.
    const Case cases[] = {
        {"an upgrade listed", "echo 'Inst tzdata [2024a-0] (2024b-0 Debian:12.8/stable [all])'", true},
        {"nothing to upgrade", "exit 0", false},
        {"a failure after listing", "echo 'Inst tzdata'; echo 'E: Could not get lock' >&2; exit 100", false},
        {"no apt-get", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder folder("orvia-apt");
        fs::path aptGet = c.body.empty() ? folder.path() / "missing" : standIn(folder.path(), c.body);
        EXPECT_EQ(OSUpdateSensor::check(aptGet.string()), c.pending);
        if (!c.body.empty()) {
            std::ifstream calls(folder.path() / "calls");
            std::string arguments;
            std::getline(calls, arguments);
            EXPECT_EQ(arguments, "--simulate --quiet --quiet upgrade");
        }
    }
}

TEST(OSUpdateSensor, PendingAnswersAtOnceAndRefreshesAtMostEvery900Seconds) {
    ScratchFolder folder("orvia-apt");
    const fs::path release = folder.path() / "release";
    // Holds until the test releases it, so the first answer must come before apt's.
    const fs::path aptGet =
        standIn(folder.path(), "while [ ! -e '" + release.string() + "' ]; do sleep 0.01; done\necho 'Inst tzdata'");
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    OSUpdateSensor sensor(aptGet.string(), [&] { return now; });

    // The script blocks until release exists, so the first answer is the initial false, given
    // before apt finishes. The second call finds the run still going and starts none.
    EXPECT_FALSE(sensor.pending());
    EXPECT_FALSE(sensor.pending()); // still running: no second run
    // The release file stays, so every later run finishes at once.
    std::ofstream(release) << "";
    sensor.waitForRefresh();
    EXPECT_EQ(lineCount(folder.path() / "calls"), 1);

    // At 899 seconds the cached true from the first run is returned and no run starts. At 900
    // seconds one more run begins, while the cached true is still the answer.
    now += std::chrono::seconds(899);
    EXPECT_TRUE(sensor.pending());
    sensor.waitForRefresh();
    EXPECT_EQ(lineCount(folder.path() / "calls"), 1);

    now += std::chrono::seconds(1);
    EXPECT_TRUE(sensor.pending());
    sensor.waitForRefresh();
    EXPECT_EQ(lineCount(folder.path() / "calls"), 2);
}
