/*
 * Checks the default send overloads of RemoteChannel through RecordingChannel, which implements
 * only the four-argument notification send and records each call. A reply, an alert and a plain
 * text each must reach that one send with the title, body, level and buttons shown here.
 */
#include <gtest/gtest.h>

#include "OrviaRemote/RemoteChannel.hpp"

namespace orvia {
namespace {

struct Notification {
    std::string title;
    std::string body;
    Alert::Level level;
    std::vector<AlertAction> buttons;
    bool operator==(const Notification&) const = default;
};

class RecordingChannel : public RemoteChannel {
public:
    std::vector<Notification> sent;
    std::string name() const override { return "recording"; }
    using RemoteChannel::send;
    // The using declaration above keeps the base class's other send overloads callable, since this
    // override would hide them.
    void send(const std::string& title, const std::string& body, Alert::Level level,
              const std::vector<AlertAction>& buttons) override {
        sent.push_back({title, body, level, buttons});
    }
    void start(CommandHandler) override {}
    void stop() override {}
};

TEST(RemoteChannel, DefaultReplyIsOneInfoNotificationWithEveryButtonInRowOrder) {
    RecordingChannel channel;
    RemoteReply reply{"<b>Status</b> &amp; more", {{{"A", "a"}, {"B", "b"}}, {{"C", "c"}, {"D", "d"}}},
                      RemoteReply::Placement::replace()};
    // The default reply strips markup, decodes &amp;, uses info level with no title and flattens
    // every row in order, with no cap on the button count.
    channel.send(reply);
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(channel.sent[0], (Notification{"", "Status & more", Alert::Level::info,
                                             {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}}}));
}

TEST(RemoteChannel, AlertsAndTextsGoThroughTheOneNotificationSend) {
    RecordingChannel channel;
    Alert alert;
    alert.title = "Hot";
    alert.body = "Too warm";
    alert.level = Alert::Level::critical;
    alert.actions = {{"Sleep", "sleep"}};
    channel.send(alert);
    // A plain text becomes an info notification with an empty title and no buttons.
    channel.sendText("hello");
    EXPECT_EQ(channel.sent, (std::vector<Notification>{{"Hot", "Too warm", Alert::Level::critical, {{"Sleep", "sleep"}}},
                                                       {"", "hello", Alert::Level::info, {}}}));
}

} // namespace
} // namespace orvia
