#include <gtest/gtest.h>

#include "OrviaCoreTests/CoreTestSupport.hpp"
#include "OrviaKit/OrviaConfig.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(OrviaConfig, DefaultsAndTheirJSON) {
    Json json = toJSON(OrviaConfig{});
    EXPECT_EQ(keysOf(json), (std::set<std::string>{"localNotifications", "policy", "remote"}));
    EXPECT_EQ(json["localNotifications"], true);
    EXPECT_EQ(json["policy"], toJSON(PolicySettings{}));
    EXPECT_EQ(json["remote"], Json::parse(R"({
        "approvalTimeout": 600.0, "deliverBeforeSleep": 15.0, "finishMinSeconds": 60.0,
        "notifyOnFinish": true, "notifyWhen": "away", "remoteApprovals": true,
        "ntfy": {"enabled": false, "server": "https://ntfy.sh", "topic": ""},
        "telegram": {"botToken": "", "enabled": false}
    })"));
}

TEST(OrviaConfig, EveryKeyIsRequiredOnReading) {
    OrviaConfig config;
    config.remote.telegram.chatID = 42;
    config.remote.telegram.botUsername = "orvia_bot";
    Json json = toJSON(config);
    expectEveryKeyRequired<OrviaConfig>(json, {"policy", "remote", "localNotifications"});
    expectEveryKeyRequired<RemoteSettings>(json["remote"],
                                           {"telegram", "ntfy", "notifyWhen", "deliverBeforeSleep", "notifyOnFinish",
                                            "finishMinSeconds", "remoteApprovals", "approvalTimeout"});
    expectEveryKeyRequired<TelegramSettings>(json["remote"]["telegram"], {"enabled", "botToken"});
    expectEveryKeyRequired<NtfySettings>(json["remote"]["ntfy"], {"enabled", "server", "topic"});
}

TEST(OrviaConfig, OptionalTelegramFieldsAreLeftOutWhenAbsent) {
    TelegramSettings telegram;
    EXPECT_EQ(keysOf(toJSON(telegram)), (std::set<std::string>{"botToken", "enabled"}));
    telegram.chatID = -1001234567890;
    telegram.botUsername = "orvia_bot";
    EXPECT_EQ(fromJSON<TelegramSettings>(toJSON(telegram)), telegram);

    auto read = fromJSON<TelegramSettings>(Json::parse(R"({"enabled":true,"botToken":"t","chatID":null,"botUsername":null})"));
    EXPECT_EQ(read.chatID, std::nullopt);
    EXPECT_EQ(read.botUsername, std::nullopt);
    EXPECT_THROW(fromJSON<TelegramSettings>(Json::parse(R"({"enabled":true,"botToken":"t","chatID":1.5})")), JSONError);
}

TEST(OrviaConfig, NotifyWhenIsItsCaseName) {
    for (auto [when, text] : EnumCases<RemoteSettings::NotifyWhen>::cases) {
        EXPECT_EQ(toJSON(when), std::string(text));
        EXPECT_EQ(fromJSON<RemoteSettings::NotifyWhen>(std::string(text)), when);
    }
    for (const char* text : {"Away", "sometimes", ""}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(fromJSON<RemoteSettings::NotifyWhen>(Json(text)), JSONError);
    }
}

TEST(OrviaConfig, TelegramIsConfigured) {
    struct Case {
        bool enabled;
        const char* token;
        std::optional<int64_t> chat;
        bool configured;
    };
    const Case cases[] = {
        {true, "123:abc", 42, true},
        {true, "123:abc", std::nullopt, false},
        {true, "", 42, false},
        {false, "123:abc", 42, false},
        {true, "123:abc", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << " '" << c.token << "' " << c.chat.has_value());
        TelegramSettings telegram;
        telegram.enabled = c.enabled;
        telegram.botToken = c.token;
        telegram.chatID = c.chat;
        EXPECT_EQ(telegram.isConfigured(), c.configured);
    }
}

TEST(OrviaConfig, NtfyIsConfiguredAndItsControlTopic) {
    struct Case {
        bool enabled;
        const char* topic;
        const char* server;
        bool configured;
        const char* controlTopic;
    };
    const Case cases[] = {
        {true, "abc", "https://ntfy.sh", true, "abc-ctl"},
        {true, "abc", "", true, "abc-ctl"},
        {false, "abc", "https://ntfy.sh", false, "abc-ctl"},
        {true, "", "https://ntfy.sh", false, "-ctl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << " '" << c.topic << "' '" << c.server << "'");
        NtfySettings ntfy;
        ntfy.enabled = c.enabled;
        ntfy.topic = c.topic;
        ntfy.server = c.server;
        EXPECT_EQ(ntfy.isConfigured(), c.configured);
        EXPECT_EQ(ntfy.controlTopic(), c.controlTopic);
    }
}

TEST(OrviaConfig, AnyConfiguredWhenEitherChannelIs) {
    RemoteSettings remote;
    EXPECT_FALSE(remote.anyConfigured());
    remote.telegram.enabled = true;
    remote.telegram.botToken = "123:abc";
    EXPECT_FALSE(remote.anyConfigured());
    remote.telegram.chatID = 7;
    EXPECT_TRUE(remote.anyConfigured());

    RemoteSettings ntfyOnly;
    ntfyOnly.ntfy.enabled = true;
    ntfyOnly.ntfy.topic = "abc";
    EXPECT_TRUE(ntfyOnly.anyConfigured());
}
