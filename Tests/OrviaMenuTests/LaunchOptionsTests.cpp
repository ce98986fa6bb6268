#include <gtest/gtest.h>

#include "OrviaMenu/LaunchOptions.hpp"

namespace orvia {
namespace {

struct OptionsCase {
    std::vector<std::string> arguments;
    std::optional<std::string> renderIcon, snapshot, open;
};

TEST(LaunchOptionsTest, ReadsEachOptionWithItsValue) {
    const std::vector<OptionsCase> cases = {
        {{}, {}, {}, {}},
        {{"--open", "settings"}, {}, {}, "settings"},
        // An option with nothing after it is ignored.
        {{"--open"}, {}, {}, {}},
        {{"--render-icon"}, {}, {}, {}},
        {{"--render-icon", "/tmp/icons", "--snapshot", "/tmp/shots"}, "/tmp/icons", "/tmp/shots", {}},
        {{"-psn_0_1", "--open", "report"}, {}, {}, "report"},
    };
    for (const auto& c : cases) {
        const LaunchOptions got = LaunchOptions::parse(c.arguments);
        EXPECT_EQ(got.renderIcon, c.renderIcon);
        EXPECT_EQ(got.snapshot, c.snapshot);
        EXPECT_EQ(got.open, c.open);
        EXPECT_FALSE(got.help);
    }
    EXPECT_TRUE(LaunchOptions::parse({"--help"}).help);
    EXPECT_TRUE(LaunchOptions::parse({"--open", "report", "-h"}).help);
    // A value that reads "--help" is the option's value, yet help is still asked.
    EXPECT_TRUE(LaunchOptions::parse({"--snapshot", "--help"}).help);
}

TEST(LaunchOptionsTest, AnyNamedDisplayCounts) {
    EXPECT_FALSE(LaunchOptions::displayNamed(nullptr, nullptr, nullptr));
    EXPECT_FALSE(LaunchOptions::displayNamed("", "", ""));
    EXPECT_TRUE(LaunchOptions::displayNamed("offscreen", nullptr, nullptr));
    EXPECT_TRUE(LaunchOptions::displayNamed(nullptr, ":0", nullptr));
    EXPECT_TRUE(LaunchOptions::displayNamed(nullptr, nullptr, "wayland-0"));
}

} // namespace
} // namespace orvia
