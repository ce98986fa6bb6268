#include <gtest/gtest.h>

#include <atomic>

#include "OrviaRemoteTests/TelegramTestSupport.hpp"

namespace orvia {
namespace {

using testing::FakeTelegram;
using testing::Recording;
using testing::TestOutbox;

struct TokenCase {
    const char* name;
    std::string text;
    std::optional<std::string> token;
};

class TelegramTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TelegramTokens, AreFoundInPastedText) {
    EXPECT_EQ(TelegramChannel::extractToken(GetParam().text), GetParam().token);
}

const std::string tail30 = "AAH-abcdefghijklmnopqrstuvwx_z";

INSTANTIATE_TEST_SUITE_P(
    Cases, TelegramTokens,
    ::testing::Values(
        TokenCase{"Alone", "123456:" + tail30, "123456:" + tail30},
        TokenCase{"InsideAMessage", "Use this token to access the HTTP API:\n1234567890:" + tail30 + "XYZ\nKeep it safe",
                  "1234567890:" + tail30 + "XYZ"},
        TokenCase{"TwentyNineAfterTheColon", "123456:" + tail30.substr(1), std::nullopt},
        TokenCase{"FiveDigits", "12345:" + tail30, std::nullopt},
        TokenCase{"ThirteenDigitsMatchFromTheSecond", "1234567890123:" + tail30, "234567890123:" + tail30},
        TokenCase{"TheFirstOfTwo", "111111:" + tail30 + " 222222:" + tail30, "111111:" + tail30},
        TokenCase{"StopsAtAForeignCharacter", "123456:" + tail30 + "!rest", "123456:" + tail30},
        TokenCase{"Nothing", "no token here", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TelegramChannel::SetupOptions setup(const FakeTelegram& telegram, std::shared_ptr<Recording> recording) {
    return {telegram.base(), TestOutbox::pauseInto(std::move(recording))};
}

TEST(TelegramBotName, ComesFromGetMeAndEveryFailureGivesNothing) {
    FakeTelegram telegram;
    auto recording = std::make_shared<Recording>();
    EXPECT_EQ(TelegramChannel::botUsername(FakeTelegram::token, setup(telegram, recording)), "orvia_test_bot");
    EXPECT_EQ(telegram.calls("getMe").at(0).body, Json::object());
    EXPECT_EQ(TelegramChannel::botUsername("123456:wrong", setup(telegram, recording)), std::nullopt);
    telegram.failNext("getMe", FakeTelegram::Fault::brokenBody);
    EXPECT_EQ(TelegramChannel::botUsername(FakeTelegram::token, setup(telegram, recording)), std::nullopt);
    telegram.failNext("getMe", FakeTelegram::Fault::serverError);
    EXPECT_EQ(TelegramChannel::botUsername(FakeTelegram::token, setup(telegram, recording)), std::nullopt);
    EXPECT_EQ(TelegramChannel::botUsername(FakeTelegram::token, {"http://127.0.0.1:9"}), std::nullopt);
}

TEST(TelegramStartCode, IsThirtyTwoURLSafeCharactersAndFreshEachTime) {
    std::string first = TelegramChannel::newStartCode();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"),
              std::string::npos);
    EXPECT_NE(first, TelegramChannel::newStartCode());
}

struct DiscoveryFixture {
    FakeTelegram telegram{0.05};
    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    std::string code = "Code_123-xyz";

    std::optional<int64_t> discover(double timeout = 2, std::function<bool()> cancelled = [] { return false; },
                                    const std::string& token = FakeTelegram::token) {
        return TelegramChannel::discoverChatID(token, code, timeout, cancelled, setup(telegram, recording));
    }
};

TEST(TelegramDiscovery, OnlyTheStartMessageWithTheCodeCounts) {
    DiscoveryFixture fixture;
    fixture.telegram.addText(7, "hello");
    fixture.telegram.addText(8, "/start");
    fixture.telegram.addText(9, "/start wrong-code");
    fixture.telegram.addText(10, "/start " + fixture.code + " ");
    fixture.telegram.addUpdate({{"message", {{"chat", {{"id", 11}}}, {"photo", Json::array()}}}});
    int64_t id = fixture.telegram.addText(12, "/start " + fixture.code);
    fixture.telegram.addText(13, "/start " + fixture.code);
    EXPECT_EQ(fixture.discover(), 12);
    auto polls = fixture.telegram.calls("getUpdates");
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[0].body, (Json{{"offset", 0}, {"timeout", 3}, {"allowed_updates", {"message"}}}));
    EXPECT_EQ(polls[1].body, (Json{{"offset", id + 1}, {"timeout", 0}}));
}

TEST(TelegramDiscovery, WaitsForTheCodeAcrossPolls) {
    DiscoveryFixture fixture;
    fixture.telegram.addText(7, "hi");
    std::thread later([&] {
        fixture.telegram.waitForCalls("getUpdates", 3);
        fixture.telegram.addText(5, "/start " + fixture.code);
    });
    EXPECT_EQ(fixture.discover(), 5);
    later.join();
    auto polls = fixture.telegram.calls("getUpdates");
    EXPECT_EQ(polls[1].body["offset"], 2);
    EXPECT_TRUE(fixture.recording->paused().empty());
}

TEST(TelegramDiscovery, NothingWithoutTheCodeBeforeTheDeadline) {
    DiscoveryFixture fixture;
    fixture.telegram.addText(7, "/start");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(fixture.discover(0.3), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(TelegramDiscovery, NoRequestForAZeroTimeOutOrAnUnusableCode) {
    DiscoveryFixture fixture;
    EXPECT_EQ(fixture.discover(0), std::nullopt);
    EXPECT_EQ(fixture.discover(-1), std::nullopt);
    for (std::string code : {std::string(), std::string("has space"), std::string(65, 'a'), std::string("é")}) {
        fixture.code = code;
        EXPECT_EQ(fixture.discover(), std::nullopt);
    }
    EXPECT_TRUE(fixture.telegram.calls().empty());
}

TEST(TelegramDiscovery, FailedRequestsPauseOneSecondUntilTheDeadline) {
    DiscoveryFixture fixture;
    EXPECT_EQ(fixture.discover(0.3, [] { return false; }, "123456:wrong"), std::nullopt);
    auto pauses = fixture.recording->paused();
    ASSERT_GE(pauses.size(), 2u);
    for (double pause : pauses) EXPECT_EQ(pause, 1);
    EXPECT_EQ(fixture.telegram.calls("getUpdates").size(), pauses.size());
}

TEST(TelegramDiscovery, CancellingEndsAfterTheCurrentRequest) {
    DiscoveryFixture fixture;
    auto asked = std::make_shared<std::atomic<int>>(0);
    EXPECT_EQ(fixture.discover(5, [asked] { return ++*asked > 2; }), std::nullopt);
    EXPECT_EQ(fixture.telegram.calls("getUpdates").size(), 2u);
}

TEST(TelegramDiscovery, TheFailurePauseIsOneRealSecond) {
    FakeTelegram telegram;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(TelegramChannel::discoverChatID("123456:wrong", "code", 1.5, [] { return false; }, {telegram.base()}),
              std::nullopt);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(telegram.calls("getUpdates").size(), 2u);
    EXPECT_GE(elapsed, 1.9);
}

} // namespace
} // namespace orvia
