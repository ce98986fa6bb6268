#include <gtest/gtest.h>

#include <map>

#include "OrviaRemote/NtfyChannel.hpp"
#include "OrviaRemoteTests/FakeNtfy.hpp"
#include "OrviaRemoteTests/TelegramTestSupport.hpp"

namespace orvia::testing {
namespace {

const AlertAction approve{"Approve", "approve:a1"};

RemoteReply state(std::string html, std::vector<std::vector<AlertAction>> buttons,
                  RemoteReply::Placement placement = RemoteReply::Placement::replace()) {
    return RemoteReply{std::move(html), std::move(buttons), std::move(placement)};
}

std::vector<std::string> labels(const Json& markup) {
    std::vector<std::string> shown;
    for (const auto& row : markup.value("inline_keyboard", Json::array()))
        for (const auto& button : row) shown.push_back(button["text"]);
    return shown;
}

// A state placed on a copy before Telegram said which message the copy is
// waits for that answer, and is then edited into that very message.
TEST(TelegramCopies, AStatePlacedBeforeTheMessageIsKnownIsEditedIntoItOnceItIs) {
    TelegramFixture fixture;
    fixture.telegram.delayAnswersBy(0.5);
    fixture.channel->sendCopy("a1", state("Approve?", {{approve}}));
    fixture.channel->placeOnCopy("a1", state("Ticked", {{approve}}));
    fixture.channel->placeOnCopy("a1", state("Denied", {}, RemoteReply::Placement::stamp("Denied Bash")));
    fixture.box.flush();
    ASSERT_TRUE(eventually([&] { return fixture.telegram.calls("editMessageReplyMarkup").size() == 1; }));
    fixture.box.flush();

    const auto messages = fixture.telegram.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Ticked");
    EXPECT_EQ(labels(messages[0].replyMarkup), std::vector<std::string>{"Denied Bash"});
    // The copy has ended: nothing more is placed on it.
    fixture.channel->placeOnCopy("a1", state("Again", {{approve}}));
    EXPECT_EQ(fixture.sent("editMessageText").size(), 1u);
}

// A copy that moves to a new message (an answer typed in the chat) takes the
// buttons from the message before; a key never sent is no copy.
TEST(TelegramCopies, ANewMessageTakesTheButtonsFromTheCopyBefore) {
    TelegramFixture fixture;
    fixture.channel->sendCopy("q1", state("Which?", {{approve}}));
    ASSERT_EQ(fixture.sent().size(), 1u);
    fixture.channel->reply([] {
        auto next = state("Next?", {{approve}}, RemoteReply::Placement::newMessage());
        next.copyOf = "q1";
        return next;
    }());
    fixture.box.flush();
    ASSERT_TRUE(eventually([&] { return fixture.telegram.messages().size() == 2; }));
    fixture.box.flush();
    const auto messages = fixture.telegram.messages();
    EXPECT_TRUE(labels(messages[0].replyMarkup).empty());
    EXPECT_EQ(labels(messages[1].replyMarkup), std::vector<std::string>{"Approve"});

    fixture.channel->placeOnCopy("q1", state("Answered", {}));
    fixture.channel->placeOnCopy("other", state("Answered", {}));
    const auto edits = fixture.sent("editMessageText");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].body["message_id"], messages[1].id);
}

struct NtfyCopies : ::testing::Test {
    FakeNtfy ntfy;
    TestOutbox box;
    std::shared_ptr<NtfyChannel> channel = NtfyChannel::make(ntfy.base(), "alerts", "alerts-ctl",
                                                             {box.outbox, box.pause(), [] { return Date{}; }});
    std::vector<Json> published() {
        box.flush();
        return ntfy.publishes();
    }
};

// Each state of a copy is published under the request's key as its
// sequence id; a stamp keeps the text and says what became of it; a key a
// server would not take as a sequence id publishes without one.
TEST_F(NtfyCopies, EachStateIsPublishedUnderTheKeyAndAStampKeepsTheText) {
    channel->sendCopy("a1b2", Alert{.id = {}, .title = "Approve?", .body = "Claude wants to use Bash", .actions = {approve}});
    channel->placeOnCopy("a1b2", state("Denied", {}, RemoteReply::Placement::stamp("\u26D4\uFE0F Denied Bash")));
    channel->placeOnCopy("a1b2", state("Again", {{approve}}));
    channel->sendCopy("a b", state("Which?", {{approve}}));
    auto reply = state("Ticked", {{approve}});
    reply.copyOf = "a b";
    channel->reply(reply);

    // Sends go out side by side: each is found by its text.
    std::map<std::string, Json> sent;
    for (const auto& message : published()) sent[message["message"]] = message;
    ASSERT_EQ(sent.size(), 4u);
    const Json& asked = sent["Claude wants to use Bash"];
    const Json& stamped = sent["Claude wants to use Bash\n\n\u26D4\uFE0F Denied Bash"];
    EXPECT_EQ(asked["sequence_id"], "a1b2");
    EXPECT_EQ(stamped["sequence_id"], "a1b2");
    EXPECT_EQ(stamped["title"], "Approve?");
    EXPECT_FALSE(stamped.contains("actions"));
    EXPECT_FALSE(sent.contains("Again")) << "the stamp ended the copy";
    EXPECT_FALSE(sent["Which?"].contains("sequence_id"));
    EXPECT_FALSE(sent["Ticked"].contains("sequence_id"));
    EXPECT_EQ(sent["Ticked"]["actions"].size(), 1u);
}

} // namespace
} // namespace orvia::testing
