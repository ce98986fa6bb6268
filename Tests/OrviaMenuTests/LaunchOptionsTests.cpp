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
    }
}

} // namespace
} // namespace orvia
