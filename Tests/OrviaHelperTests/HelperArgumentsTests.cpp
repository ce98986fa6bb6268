/*
 * Checks how the helper reads its allowed uids from the command line and how its start line lists
 * them. Only plain decimal text that fits in 32 bits, with at most one leading plus, becomes a
 * uid, and each --allow-uid takes the next argument whatever it is.
 */
#include <gtest/gtest.h>

#include "HelperFixture.hpp"
#include "OrviaHelper/HelperArguments.hpp"
#include "OrviaKit/DecimalUID.hpp"

namespace orvia::testing {
namespace {

TEST(HelperArgumentsTest, ReadsOnlyPlainDecimalUIDs) {
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases{
        {"501", 501u},
        {"+501", 501u},
        {"0", 0u},
        {"00501", 501u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {" 501", std::nullopt},
        {"501 ", std::nullopt},
        {"0x1F5", std::nullopt},
        {"5e2", std::nullopt},
        {"abc", std::nullopt},
        {"\xd9\xa5", std::nullopt}, // an Arabic-Indic digit five
    };
    // Leading zeros are accepted, but whitespace, a minus or a second sign, hex, exponents and
    // values above 4294967295 are refused.
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseDecimalUID(text), expected) << text;
}

TEST(HelperArgumentsTest, TakesTheArgumentAfterEachAllowUIDWhateverItHolds) {
    EXPECT_EQ(HelperArguments::allowedUIDs({"--allow-uid", "501", "--allow-uid", "abc", "--allow-uid"}),
              (std::set<uint32_t>{501}));
    // The second flag is consumed as the first one's value, so 7 is a stray argument.
    EXPECT_EQ(HelperArguments::allowedUIDs({"--allow-uid", "--allow-uid", "7", "--allow-uid", "+8", "9"}),
              (std::set<uint32_t>{8}));
    // Only the separate two-argument form counts; a value joined with = and a single-dash flag are
    // both ignored.
    EXPECT_EQ(HelperArguments::allowedUIDs({"--allow-uid=5", "-allow-uid", "6"}), (std::set<uint32_t>{}));
}

TEST_F(HelperTest, StartLineListsRootAndTheAllowedUIDsAscending) {
    makeHelper(HelperArguments::allowedUIDs({"--allow-uid", "501", "--allow-uid", "abc", "--allow-uid"}));
    helper->logStart();
    ASSERT_EQ(lines.size(), 1u);
    // Root, uid 0, is listed though it was never passed, and the rest follow in ascending order.
    EXPECT_EQ(lines[0], "2026-05-01T07:30:00Z orvia-helper 0.5.0 starting; allowed uids [0, 501]\n");

    lines.clear();
    makeHelper({1000, 20});
    helper->logStart();
    EXPECT_EQ(messages(), std::vector<std::string>{"orvia-helper 0.5.0 starting; allowed uids [0, 20, 1000]"});
}

} // namespace
} // namespace orvia::testing
