/*
 * Checks NtfyChannel against FakeNtfy, which records each publish and poll and serves scripted
 * control messages. Publishes go through a TestOutbox whose log lines and recorded pauses the
 * tests read after a flush, and the channel's clock is pinned to created, so the first poll's
 * since and each message's age are fixed numbers. The tests cover how addresses are joined and
 * refused, the JSON an alert or reply becomes and its length limits, the polling loop with its
 * since tracking, stale commands and backoff, and the shape of random topics.
 */
#include <gtest/gtest.h>

#include <set>

#include "OrviaCore/UnicodeText.hpp"
#include "OrviaRemote/NtfyChannel.hpp"
#include "OrviaRemoteTests/FakeNtfy.hpp"
#include "OrviaRemoteTests/RemoteTestSupport.hpp"

namespace orvia {
namespace {

using testing::CommandLog;
using testing::FakeNtfy;
using testing::TestOutbox;
using testing::eventually;

// The channel's fixed now, in seconds; message timestamps in the tests are set relative to it.
constexpr int64_t created = 1'700'000'000;

// Members are built in declaration order, so ntfy and box exist before channel is made from them
// in its initializer.
struct NtfyFixture {
    FakeNtfy ntfy;
    TestOutbox box;
    std::shared_ptr<CommandLog> commands = std::make_shared<CommandLog>();
    std::shared_ptr<NtfyChannel> channel = make(ntfy.base());

    // The destructor body runs before any member is destroyed, so polling is stopped while the
    // fake server and outbox still exist.
    ~NtfyFixture() {
        if (channel) channel->stop();
    }

    // Publishes to topic alerts and polls alerts-ctl, with the recording pause and the pinned
    // clock; returns null when the server address is refused.
    std::shared_ptr<NtfyChannel> make(const std::string& server) {
        return NtfyChannel::make(server, "alerts", "alerts-ctl",
                                 {box.outbox, box.pause(), [] { return dateFromSeconds(double(created)); }});
    }
    // Flushing first lets every queued publish reach the fake before its list is read.
    std::vector<Json> published() {
        box.flush();
        return ntfy.publishes();
    }
    // The query string of each poll, in the order the fake received them.
    std::vector<std::string> sinces() {
        std::vector<std::string> all;
        for (const auto& poll : ntfy.polls()) all.push_back(poll.query);
        return all;
    }
};

TEST(NtfyAddresses, TrailingSlashesAndPathsJoinAsComponents) {
    NtfyFixture fixture;
    const std::string base = fixture.ntfy.base();
    struct Case {
        std::string server;
        std::string publish;
        std::string control;
    };
    // One trailing slash is dropped for publishing, while the control address is joined as a path
    // component with a single slash; an empty server falls back to ntfy.sh, and the scheme is
    // lowercased only in the control address.
    for (const Case& test : std::vector<Case>{
             {base, base, base + "/alerts-ctl"},
             {base + "/", base, base + "/alerts-ctl"},
             {base + "//", base + "/", base + "/alerts-ctl"},
             {base + "/sub/", base + "/sub", base + "/sub/alerts-ctl"},
             {"", "https://ntfy.sh", "https://ntfy.sh/alerts-ctl"},
             {"HTTP://Example.org", "HTTP://Example.org", "http://Example.org/alerts-ctl"},
         }) {
        SCOPED_TRACE(test.server);
        auto channel = fixture.make(test.server);
        ASSERT_TRUE(channel);
        EXPECT_EQ(channel->server(), test.publish);
        EXPECT_EQ(channel->controlURL(), test.control);
    }
    // The first poll's since is the pinned clock in whole seconds.
    EXPECT_EQ(fixture.channel->pollURL(), base + "/alerts-ctl/json?poll=1&since=1700000000");
    auto odd = NtfyChannel::make(base, "my topic/x", "ctl ?#/..", {fixture.box.outbox});
    // The control topic is percent-encoded with lowercase hex, so space, ?, # and / cannot change
    // the address, while the dots stay as they are.
    EXPECT_EQ(odd->controlURL(), base + "/ctl%20%3f%23%2f..");
    // Building channels, odd topics included, writes no log line.
    EXPECT_TRUE(fixture.box.lines().empty());
}

TEST(NtfyAddresses, AServerThatIsNotAnHTTPAddressBuildsNoChannel) {
    NtfyFixture fixture;
    // No scheme, a non-HTTP scheme, a space in the host and an empty host are each refused.
    const std::vector<std::string> refused = {"ntfy.sh", "ftp://ntfy.sh", "file:///tmp/x", "javascript:alert(1)",
                                              "https://exa mple.com", "http://"};
    for (const auto& server : refused) EXPECT_FALSE(fixture.make(server)) << server;
    // Each refusal logs the same single line, one per attempt to build.
    EXPECT_EQ(fixture.box.lines(),
              std::vector<std::string>(refused.size(),
                                       "ntfy: the server address is not an http or https address, so ntfy is off"));
}

// The address a phone subscribes to is joined like the channel's own, so a
// stored trailing "/" never gives "//"; a refused server gives none and logs nothing.
TEST(NtfyAddresses, SubscriptionAddressFollowsTheChannelsRules) {
    struct Case {
        std::string server;
        std::optional<std::string> address;
    };
    for (const Case& test : std::vector<Case>{
             {"https://ntfy.sh", "https://ntfy.sh/orvia-topic"},
             {"https://ntfy.example.org/", "https://ntfy.example.org/orvia-topic"},
             {"https://example.org/sub/", "https://example.org/sub/orvia-topic"},
             {"", "https://ntfy.sh/orvia-topic"},
             {"ntfy.sh", std::nullopt},
             {"ftp://ntfy.sh", std::nullopt},
         }) {
        // Returns nullopt for a refused server, where the channel itself would not be built.
        EXPECT_EQ(NtfyChannel::subscriptionURL(test.server, "orvia-topic"), test.address) << test.server;
    }
    EXPECT_EQ(NtfyChannel::subscriptionURL("https://ntfy.sh", "a b/c"), "https://ntfy.sh/a%20b%2fc");
}

// buttons is how many actions to build; in expected, an actions entry holds a count that the test
// replaces with the full list.
struct PublishCase {
    const char* name;
    std::string title;
    std::string body;
    Alert::Level level;
    int buttons;
    Json expected;
};

class NtfyPublishing : public ::testing::TestWithParam<PublishCase> {};

// Each button becomes an http POST to the control address whose body is its command; labels and
// bodies match the buttons the test builds, B1/cmd1 onward.
Json actions(int count, const std::string& url) {
    Json out = Json::array();
    for (int n = 1; n <= count; ++n)
        out.push_back({{"action", "http"},
                       {"label", "B" + std::to_string(n)},
                       {"url", url},
                       {"method", "POST"},
                       {"body", "cmd" + std::to_string(n)},
                       {"clear", true}});
    return out;
}

TEST_P(NtfyPublishing, SendsOneJSONMessageToTheServer) {
    const auto& test = GetParam();
    NtfyFixture fixture;
    std::vector<AlertAction> buttons;
    for (int n = 1; n <= test.buttons; ++n)
        buttons.push_back({"B" + std::to_string(n), "cmd" + std::to_string(n)});
    // Title, body, level and buttons go straight into the single publish.
    fixture.channel->send(test.title, test.body, test.level, buttons);
    auto published = fixture.published();
    ASSERT_EQ(published.size(), 1u);
    Json expected = test.expected;
    expected["topic"] = "alerts";
    // The topic and the action list depend on the fixture, so they are filled in here rather than
    // in the case table.
    if (expected.contains("actions")) expected["actions"] = actions(expected["actions"], fixture.ntfy.base() + "/alerts-ctl");
    EXPECT_EQ(published[0], expected);
    // Every publish goes to the server root, with the topic carried inside the JSON.
    EXPECT_EQ(fixture.ntfy.publishPaths(), std::vector<std::string>{"/"});
    // The one outbox line shows the publish succeeded on its first attempt.
    EXPECT_EQ(fixture.box.lines(), std::vector<std::string>{"ntfy: sent"});
}

// Info maps to priority 3 with tag coffee, warning to 4, critical to 5; an empty title is left
// out, only the first three buttons are kept and the body is cut to 4000 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, NtfyPublishing,
    ::testing::Values(
        PublishCase{"InfoWithoutTitle", "", "hi", Alert::Level::info, 0,
                    {{"message", "hi"}, {"priority", 3}, {"tags", {"coffee"}}}},
        PublishCase{"Warning", "Low", "battery", Alert::Level::warning, 1,
                    {{"title", "Low"}, {"message", "battery"}, {"priority", 4}, {"tags", {"warning"}}, {"actions", 1}}},
        PublishCase{"CriticalWithFiveButtonsKeepsThree", "Hot", "x", Alert::Level::critical, 5,
                    {{"title", "Hot"}, {"message", "x"}, {"priority", 5}, {"tags", {"fire"}}, {"actions", 3}}},
        PublishCase{"BodyCutTo4000Characters", "", std::string(5000, 'a'), Alert::Level::info, 0,
                    {{"message", std::string(4000, 'a')}, {"priority", 3}, {"tags", {"coffee"}}}},
        // An alert's texts come written out already and go as they are.
        PublishCase{"WrittenOutTextsGoUnchanged", "Claude (a\\u2066)", "rm \\u202e && <b>\\\\n",
                    Alert::Level::info, 0,
                    {{"title", "Claude (a\\u2066)"},
                     {"message", "rm \\u202e && <b>\\\\n"},
                     {"priority", 3},
                     {"tags", {"coffee"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NtfyPublishing, MessagesAreCutTo4096BytesOnACharacterBoundary) {
    NtfyFixture fixture;
    std::string wide;
    // 3000 two-byte characters plus the one-byte "a" make 6001 bytes.
    for (int n = 0; n < 3000; ++n) wide += "é";
    fixture.channel->sendText("a" + wide);
    auto published = fixture.published();
    ASSERT_EQ(published.size(), 1u);
    // 2048 of them would take 4097 bytes, so the cut keeps 2047: 1 + 4094 = 4095 bytes, without
    // splitting a character.
    EXPECT_EQ(published[0]["message"], "a" + wide.substr(0, 4094));
    EXPECT_EQ(fixture.box.lines(), std::vector<std::string>{"ntfy: sent"});
}

TEST(NtfyPublishing, AnAlertShowsWholeOnlyWhenItsBodyFitsUncut) {
    NtfyFixture fixture;
    std::string wide;
    for (int n = 0; n < 2100; ++n) wide += "é";
    struct Case {
        const char* name;
        std::string body;
        bool whole;
    };
    const Case cases[] = {
        {"4000 characters", std::string(4000, 'a'), true},
        {"4001 characters", std::string(4001, 'a'), false},
        {"2100 characters in 4200 bytes", wide, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixture.channel->showsWhole(Alert{.id = "a", .title = "Approve?", .body = c.body}), c.whole) << c.name;
}

// A reply goes out as its plain text: its markup counts for nothing, its
// escaped signs for one character each.
TEST(NtfyPublishing, AReplyShowsWholeOnlyWhenItsPlainTextFitsUncut) {
    NtfyFixture fixture;
    std::string wide;
    for (int n = 0; n < 2100; ++n) wide += "é";
    std::string amps;
    for (int n = 0; n < 4000; ++n) amps += "&amp;";
    struct Case {
        const char* name;
        std::string html;
        bool whole;
    };
    // 4000 "&amp;" become 4000 one-byte "&", and the bold tags vanish, so both fit; the two-byte
    // case again passes 4096 bytes.
    const Case cases[] = {
        {"4000 characters in bold", "<b>" + std::string(4000, 'a') + "</b>", true},
        {"4000 escaped signs", amps, true},
        {"4001 characters", std::string(4001, 'a'), false},
        {"2100 characters in 4200 bytes", wide, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixture.channel->showsWhole(RemoteReply{c.html, {}, RemoteReply::Placement::replace()}), c.whole)
            << c.name;
}

TEST(NtfyPublishing, ARefusedOrFailedPublishGoesThroughTheOutbox) {
    NtfyFixture fixture;
    // A publish to this address fails, so the outbox makes all three attempts.
    auto gone = NtfyChannel::make("http://127.0.0.1:9", "t", "t-ctl", {fixture.box.outbox, fixture.box.pause()});
    gone->sendText("x");
    ASSERT_TRUE(fixture.box.flush());
    auto lines = fixture.box.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("ntfy: ", 0), 0u);
    EXPECT_NE(lines[2].find(", attempt 3/3"), std::string::npos);
    // Three attempts give three lines and two pauses of 2 s between them, none after the last.
    EXPECT_EQ(fixture.box.pauses(), (std::vector<double>{2, 2}));
}

TEST(NtfyReplies, AReplyIsOnePlainInfoNotificationWithAtMostThreeActions) {
    NtfyFixture fixture;
    // Four buttons over two rows: the tags are stripped, &amp; becomes &, and only B1 to B3 are
    // kept as actions.
    fixture.channel->send(RemoteReply{"<b>Paused</b> &amp; done",
                                      {{{"B1", "cmd1"}, {"B2", "cmd2"}}, {{"B3", "cmd3"}, {"B4", "cmd4"}}},
                                      RemoteReply::Placement::replace()});
    auto published = fixture.published();
    ASSERT_EQ(published.size(), 1u);
    // A reply has no title and always goes at info level.
    EXPECT_EQ(published[0], (Json{{"topic", "alerts"},
                                  {"message", "Paused & done"},
                                  {"priority", 3},
                                  {"tags", {"coffee"}},
                                  {"actions", actions(3, fixture.ntfy.base() + "/alerts-ctl")}}));
}

// A notification carries three actions, taken from the reply's rows in order:
// a fourth button would never reach the phone.
TEST(NtfyReplies, AReplyOffersEveryButtonOnlyWithAtMostThreeInAll) {
    NtfyFixture fixture;
    const AlertAction b{"B", "cmd"};
    struct Case {
        const char* name;
        std::vector<std::vector<AlertAction>> rows;
        bool offered;
    };
    const Case cases[] = {
        {"no buttons", {}, true},
        {"three in one row", {{b, b, b}}, true},
        {"three in two rows", {{b}, {b, b}}, true},
        {"four in three rows", {{b}, {b}, {b, b}}, false},
    };
    // Only the total count over all rows matters: three in any layout are offered, a fourth is
    // not.
    for (const auto& c : cases)
        EXPECT_EQ(fixture.channel->offersEveryButton(RemoteReply{"q", c.rows, RemoteReply::Placement::replace()}),
                  c.offered)
            << c.name;
}

TEST(NtfyPolling, CommandsAreHandedOnAndSinceFollowsTheLastMessage) {
    NtfyFixture fixture;
    // "old" predates the first since and is never handed on; "other" is on the publish topic, not
    // the control one.
    fixture.ntfy.addMessage("alerts-ctl", "old", "stale", created - 5);
    fixture.ntfy.addMessage("alerts-ctl", "A", "/status", created);
    fixture.ntfy.addMessage("alerts", "other", "not a command", created + 1);
    // B has no message text, so it is not a command, yet its id still becomes the next since.
    fixture.ntfy.addMessage("alerts-ctl", "B", std::nullopt, created + 2);
    // None of these lines is a usable message, and skipping them does not stop the poll.
    fixture.ntfy.addJunkLine("not json");
    fixture.ntfy.addJunkLine("[1,2]");
    fixture.ntfy.addJunkLine(R"({"event":"message","id":7,"message":5})");
    fixture.ntfy.addJunkLine(R"({"event":"poll_request","id":"Z","message":"no"})");
    fixture.channel->start(fixture.commands->handler());
    // Two polls make sure the first batch was read before C arrives.
    ASSERT_TRUE(fixture.ntfy.waitForPolls(2));
    fixture.ntfy.addMessage("alerts-ctl", "C", "pause 1", created + 3);
    ASSERT_TRUE(eventually([&] { return fixture.commands->count() == 2; }));
    ASSERT_TRUE(fixture.ntfy.waitForPolls(4));
    fixture.channel->stop();
    EXPECT_EQ(fixture.commands->texts(), (std::vector<std::string>{"/status", "pause 1"}));
    auto sinces = fixture.sinces();
    // After the first poll, since switches from a time to the id of the last message seen; the
    // third poll's value depends on timing and is not checked.
    EXPECT_EQ(sinces[0], "poll=1&since=1700000000");
    EXPECT_EQ(sinces[1], "poll=1&since=B");
    EXPECT_EQ(sinces[3], "poll=1&since=C");
    EXPECT_EQ(fixture.ntfy.polls()[0].path, "/alerts-ctl/json");
    // With no failures, every pause between polls is 4 s.
    for (double pause : fixture.box.pauses()) EXPECT_EQ(pause, 4);
}

TEST(NtfyPolling, RepliesArePublishedAsPlainNotifications) {
    NtfyFixture fixture;
    fixture.ntfy.addMessage("alerts-ctl", "A", "/help", created);
    fixture.channel->start(fixture.commands->handler());
    ASSERT_TRUE(eventually([&] { return fixture.commands->count() == 1; }));
    // The reply function handed to the handler publishes through the same channel, markup
    // stripped.
    fixture.commands->reply(0)(RemoteReply{"<i>Help</i>", {}, RemoteReply::Placement::newMessage()});
    auto published = fixture.published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["message"], "Help");
}

TEST(NtfyPolling, CommandsPublishedLongBeforeTheyAreFetchedGetANoticeInstead) {
    NtfyFixture fixture;
    fixture.ntfy.addMessage("alerts-ctl", "A", "/status", created);
    fixture.channel->start(fixture.commands->handler());
    ASSERT_TRUE(eventually([&] { return fixture.commands->count() == 1; }));
    // Tapped while the computer was offline, fetched once it is back. An
    // answer to a waiting request is bounded by that request instead.
    fixture.ntfy.addMessage("alerts-ctl", "B", "sleep now", created - 601);
    // 601 s old is past the limit and 600 s is not, so only B is skipped, its age shown as whole
    // minutes.
    fixture.ntfy.addMessage("alerts-ctl", "C", "pause", created - 600);
    // The approve command is far older yet still handed on, as the comment above describes.
    fixture.ntfy.addMessage("alerts-ctl", "D", "approve:abc", created - 7200);
    ASSERT_TRUE(eventually([&] { return fixture.commands->count() == 3; }));
    // One more poll after the batch makes sure every message in it has been dealt with before
    // stopping.
    ASSERT_TRUE(fixture.ntfy.waitForPolls(fixture.ntfy.polls().size() + 1));
    fixture.channel->stop();
    EXPECT_EQ(fixture.commands->texts(), (std::vector<std::string>{"/status", "pause", "approve:abc"}));
    auto published = fixture.published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["message"], "⏭ Skipped “sleep now” from 10m ago. Send it again if you still want it.");
    // The notice is a plain notification with no buttons.
    EXPECT_FALSE(published[0].contains("actions"));
}

TEST(NtfyPolling, AFailedPollCostsTenSecondsMoreAndKeepsSince) {
    NtfyFixture fixture;
    // Two queued failures, a 500 answer and then a status 0, before polls succeed.
    fixture.ntfy.failPolls(500);
    fixture.ntfy.failPolls(0);
    fixture.channel->start(fixture.commands->handler());
    ASSERT_TRUE(fixture.ntfy.waitForPolls(3));
    fixture.channel->stop();
    auto pauses = fixture.box.pauses();
    ASSERT_GE(pauses.size(), 4u);
    // Each failed poll adds a 10 s pause before the usual 4 s one, so two failures give 10, 4, 10,
    // 4.
    EXPECT_EQ(std::vector<double>(pauses.begin(), pauses.begin() + 4), (std::vector<double>{10, 4, 10, 4}));
    // No message was ever received, so every poll keeps the first since.
    for (const auto& since : fixture.sinces()) EXPECT_EQ(since, "poll=1&since=1700000000");
}

TEST(NtfyPolling, StartingTwiceRunsOnePoller) {
    NtfyFixture fixture;
    fixture.channel->start(fixture.commands->handler());
    // A second start while polling runs starts nothing new.
    fixture.channel->start(fixture.commands->handler());
    ASSERT_TRUE(fixture.ntfy.waitForPolls(1));
    fixture.channel->stop();
    // One poller pauses once per poll; the last pause follows its poll.
    EXPECT_TRUE(eventually([&] { return fixture.ntfy.polls().size() == fixture.box.pauses().size(); }))
        << fixture.ntfy.polls().size() << " polls, " << fixture.box.pauses().size() << " pauses";
}

TEST(NtfyPolling, PollsAreFourRealSecondsApart) {
    FakeNtfy ntfy;
    TestOutbox box;
    // No pause function is passed, so the channel waits for real between polls.
    auto channel = NtfyChannel::make(ntfy.base(), "t", "t-ctl", {box.outbox});
    channel->start([](const std::string&, RemoteChannel::Reply) {});
    ASSERT_TRUE(ntfy.waitForPolls(1));
    auto first = std::chrono::steady_clock::now();
    // The first real pause takes 4 s, well inside the 40 s allowed.
    ASSERT_TRUE(ntfy.waitForPolls(2, std::chrono::seconds(40)));
    channel->stop();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    EXPECT_GE(waited, 3.9);
    EXPECT_LT(waited, 5.5);
}

TEST(NtfyTopics, AreOrviaAndTwentyTwoCharactersOfTheAlphabet) {
    std::set<std::string> seen;
    for (int n = 0; n < 50; ++n) {
        std::string topic = NtfyChannel::randomTopic();
        // Six characters of prefix plus 22 drawn ones make 28.
        ASSERT_EQ(topic.size(), 28u);
        EXPECT_EQ(topic.rfind("orvia-", 0), 0u);
        // Every character after the prefix comes from this alphabet, which has no l, 0 or 1.
        EXPECT_EQ(topic.find_first_not_of("abcdefghijkmnopqrstuvwxyz23456789", 6), std::string::npos) << topic;
        seen.insert(topic);
    }
    // Fifty draws, all different.
    EXPECT_EQ(seen.size(), 50u);
}

} // namespace
} // namespace orvia
