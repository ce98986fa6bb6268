#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DaemonFixture.hpp"
#include "OrviaKit/ConfigStore.hpp"
#include "TestSupport/DescriptorExhaustion.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;

// A configuration the service cannot read for want of descriptors is not
// judged at all: the phone stays on with the settings in force, the log
// says so once, and a later tick reads the file again as before.
TEST_F(DaemonFixture, AConfigurationThatCannotBeReadForNowKeepsItsSettingsAndThePhone) {
    const fs::path file = folder.path() / "config.json";
    OrviaConfig settings;
    settings.remote.ntfy.enabled = true;
    settings.remote.ntfy.topic = "t-3f9a";
    settings.policy.awayAfterIdle = 420;
    ConfigStore::save(settings, file);
    build();
    ASSERT_EQ(made.size(), 1u);
    const auto phone = made.back();
    ASSERT_TRUE(phone->started);

    {
        DescriptorExhaustion exhausted;
        daemon->tick();
        daemon->tick();
    }
    const auto lines = log.lines();
    EXPECT_EQ(std::ranges::count(lines, "could not read " + file.string() +
                                            " just now (Too many open files); the settings in force stay until it "
                                            "can be read"),
              1);
    daemon->tick();
    EXPECT_EQ(made.size(), 1u);
    EXPECT_FALSE(phone->stopped);
    EXPECT_EQ(daemon->channels().size(), 1u);
    EXPECT_EQ(daemon->config(), settings);
    EXPECT_EQ(daemon->status().configProblem, std::nullopt);
}

} // namespace
} // namespace orvia::testing
