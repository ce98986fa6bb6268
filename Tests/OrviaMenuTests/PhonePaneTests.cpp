#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

#include "OrviaMenu/PhonePane.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaRemote/NtfyChannel.hpp"
#include "OrviaMenuTests/SettingsFixture.hpp"

namespace orvia::testing {
namespace {

class PhonePaneTest : public SettingsFixture {
protected:
    void click(const PhonePane& pane, const char* name) {
        auto* button = child<QAbstractButton>(pane, name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(shows(button, &pane)) << name;
        button->click();
    }
};

TEST_F(PhonePaneTest, PickersAndSwitchesOfferTheirValues) {
    serve(OrviaConfig());
    auto pane = open<PhonePane>();
    auto* notifyWhen = child<QComboBox>(*pane, "notifyWhen");
    auto* deliver = child<QComboBox>(*pane, "deliverBeforeSleep");
    auto* minimum = child<QComboBox>(*pane, "finishMinSeconds");
    EXPECT_EQ(choices(*notifyWhen), (std::vector<std::string>{"When I'm away", "Always", "Never"}));
    EXPECT_EQ(choices(*deliver), (std::vector<std::string>{"Don't wait", "Up to 15 seconds", "Up to 30 seconds"}));
    EXPECT_EQ(choices(*minimum), (std::vector<std::string>{"Any length", "1 minute", "5 minutes"}));
    EXPECT_EQ(notifyWhen->currentIndex(), 0);
    EXPECT_EQ(deliver->currentIndex(), 1);
    EXPECT_EQ(minimum->currentIndex(), 1);

    notifyWhen->activated(2);
    deliver->activated(2);
    minimum->activated(2);
    EXPECT_EQ(model->config().remote.notifyWhen, RemoteSettings::NotifyWhen::never);
    EXPECT_EQ(model->config().remote.deliverBeforeSleep, 30);
    EXPECT_EQ(model->config().remote.finishMinSeconds, 300);

    // Finish notifications off: the length picker is disabled but keeps its value.
    child<QCheckBox>(*pane, "notifyOnFinish")->click();
    EXPECT_FALSE(model->config().remote.notifyOnFinish);
    EXPECT_FALSE(minimum->isEnabled());
    EXPECT_EQ(minimum->currentIndex(), 2);
    ASSERT_TRUE(waitForEdits(4));
    EXPECT_FALSE(daemon->config().remote.notifyOnFinish);
    EXPECT_EQ(daemon->config().remote.finishMinSeconds, 300);
}

TEST_F(PhonePaneTest, NtfyTurnsOnWithAChannelTopicAndKeepsItAcrossOffAndOn) {
    // The live topic maker, so the topic has the channel's own form.
    environment.socketPath = socketPath();
    auto deps = dependencies();
    deps.newNtfyTopic = [] { return NtfyChannel::randomTopic(); };
    model = std::make_unique<StatusModel>(deps);
    serve(OrviaConfig());
    auto pane = open<PhonePane>();
    EXPECT_FALSE(shows(child(*pane, "ntfyTurnOff"), pane.get()));

    click(*pane, "ntfyTurnOn");
    const std::string topic = model->config().remote.ntfy.topic;
    EXPECT_TRUE(std::regex_match(topic, std::regex("orvia-[a-km-z2-9]{22}"))) << topic;
    EXPECT_TRUE(model->config().remote.ntfy.enabled);
    EXPECT_EQ(model->config().remote.ntfy.server, "https://ntfy.sh");
    EXPECT_EQ(textOf(*pane, "ntfyTopic"), topic);
    EXPECT_FALSE(shows(child(*pane, "ntfyTurnOn"), pane.get()));

    click(*pane, "ntfyTurnOff");
    EXPECT_FALSE(model->config().remote.ntfy.enabled);
    EXPECT_EQ(model->config().remote.ntfy.topic, topic);
    click(*pane, "ntfyTurnOn");
    EXPECT_EQ(model->config().remote.ntfy.topic, topic);
    ASSERT_TRUE(waitForEdits(3));
    EXPECT_EQ(daemon->config().remote.ntfy.topic, topic);
    EXPECT_TRUE(daemon->config().remote.ntfy.enabled);
}

TEST_F(PhonePaneTest, EnabledWithoutATopicStillOffersTurnOn) {
    OrviaConfig config;
    config.remote.ntfy.enabled = true;
    serve(config);
    auto pane = open<PhonePane>();
    click(*pane, "ntfyTurnOn");
    EXPECT_EQ(model->config().remote.ntfy.topic, "fresh-topic");
    EXPECT_TRUE(shows(child(*pane, "ntfyTurnOff"), pane.get()));
}

TEST_F(PhonePaneTest, CopyGivesTheAddressTheChannelUses) {
    struct Case {
        const char* server;
        std::optional<std::string> copied;
    };
    const std::vector<Case> cases = {
        {"https://ntfy.sh", "https://ntfy.sh/orvia-topic"},
        {"https://ntfy.example.org/", "https://ntfy.example.org/orvia-topic"},
        {"https://example.org/ntfy/", "https://example.org/ntfy/orvia-topic"},
        {"", "https://ntfy.sh/orvia-topic"},
        {"ftp://example.org", std::nullopt},
        {"ntfy.example.org", std::nullopt},
    };
    OrviaConfig config;
    config.remote.ntfy.enabled = true;
    config.remote.ntfy.topic = "orvia-topic";
    serve(config);
    for (const auto& c : cases) {
        config.remote.ntfy.server = c.server;
        daemon->setConfig(config);
        model->refreshConfig();
        ASSERT_TRUE(waitUntil([&] { return model->config() == config; }));
        auto pane = open<PhonePane>();
        auto* copy = child<QToolButton>(*pane, "ntfyCopy");
        EXPECT_EQ(copy->toolTip(), plainToolTip("Copy subscription URL"));
        clipboard.reset();
        copy->click();
        EXPECT_EQ(clipboard, c.copied) << c.server;
    }
}

TEST_F(PhonePaneTest, SendTestShowsTheServiceAnswerAndAnErrorKeepsTheLabel) {
    serve(OrviaConfig());
    daemon->answer("testNotification", R"({"error":{"_0":"no channel"}})");
    auto pane = open<PhonePane>();
    EXPECT_EQ(textOf(*pane, "testLabel"), "Check that alerts reach your phone");
    click(*pane, "sendTest");
    ASSERT_TRUE(waitUntil([&] { return daemon->count("testNotification") == 1; }));
    spin(std::chrono::milliseconds(100));
    EXPECT_EQ(textOf(*pane, "testLabel"), "Check that alerts reach your phone");

    daemon->answer("testNotification", R"({"text":{"_0":"Sent to Telegram"}})");
    click(*pane, "sendTest");
    ASSERT_TRUE(waitUntil([&] { return pane->testResult().has_value(); }));
    EXPECT_EQ(textOf(*pane, "testLabel"), "Sent to Telegram");

    // A pane made again starts with the plain label.
    auto again = open<PhonePane>();
    EXPECT_EQ(textOf(*again, "testLabel"), "Check that alerts reach your phone");
}

TEST_F(PhonePaneTest, SendTestIsOffWhileTheServiceIsDown) {
    serveNothing(OrviaConfig());
    auto pane = open<PhonePane>();
    EXPECT_FALSE(child<QPushButton>(*pane, "sendTest")->isEnabled());
}

} // namespace
} // namespace orvia::testing
