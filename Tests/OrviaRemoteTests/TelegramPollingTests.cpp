/*
 * Drives a TelegramChannel against FakeTelegram and checks how it receives updates: which messages
 * and button presses reach the command handler, which are skipped with a notice for being old, how
 * each poll's offset and timeout are chosen, and how failures, stops and destruction are handled.
 * PollFixture starts the channel with a shared CommandLog as its handler. Most tests wait through
 * handledThrough, which watches the offset of later getUpdates calls rather than the handler, so
 * an update that is skipped or dropped still counts as handled. Gaps in polling and a sleeping
 * computer are stood for by fixture.uptime->pass, while message ages are set relative to
 * nowSeconds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "OrviaCore/RemoteCommand.hpp"
#include "OrviaRemoteTests/TelegramTestSupport.hpp"

namespace orvia {
namespace {

using testing::CommandLog;
using testing::FakeTelegram;
using testing::nowSeconds;
using testing::TelegramFixture;
using testing::eventually;

// Holds the CommandLog by shared_ptr because the channel's polling thread keeps the handler and
// may call it after the fixture is gone.
struct PollFixture : TelegramFixture {
    std::shared_ptr<CommandLog> commands = std::make_shared<CommandLog>();

    // longestHold goes straight to TelegramFixture; tests that need a poll held until something
    // arrives pass 60, those that need quick retries pass 0.05.
    explicit PollFixture(double longestHold = 1.0) : TelegramFixture(longestHold) {}

    // The handler only records, so a test answers a command later through commands->reply(index),
    // from its own thread.
    void start() { channel->start(commands->handler()); }

    /// The offset of the latest poll.
    int64_t lastOffset() {
        auto polls = telegram.calls("getUpdates");
        // Gives -1 before any poll, so handledThrough of any id of -1 or more stays false until
        // polling has begun.
        return polls.empty() ? -1 : polls.back().body["offset"].get<int64_t>();
    }
    /// Waits until a poll asks for updates after `id`, so every update up to
    /// it has been handled.
    bool handledThrough(int64_t id) {
        // A poll asking from beyond id means the answer carrying id was fully processed, whether
        // its update was handed on, answered with a notice or dropped; false means eventually gave
        // up waiting.
        return eventually([&] { return lastOffset() > id; });
    }
};

// One message update and what must follow from it: the command texts handed on and, when notice is
// not empty, the text of the single sendMessage the channel answers with.
struct MessageCase {
    const char* name;
    Json message;
    std::vector<std::string> handedOn;
    std::string notice;
};

// age is how many seconds before nowSeconds the message is dated; with no age the date field is
// left out altogether.
Json text(const std::string& words, std::optional<int64_t> age, int64_t chat = testing::chat) {
    Json message = {{"message_id", 5}, {"chat", {{"id", chat}}}, {"text", words}};
    if (age) message["date"] = nowSeconds - *age;
    return message;
}

class TelegramMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(TelegramMessages, AreHandedOnOrAnsweredWithANotice) {
    const auto& test = GetParam();
    PollFixture fixture;
    fixture.start();
    // addUpdate returns the id given to the update, which handledThrough then waits past.
    int64_t id = fixture.telegram.addUpdate({{"message", test.message}});
    ASSERT_TRUE(fixture.handledThrough(id));
    EXPECT_EQ(fixture.commands->texts(), test.handedOn);
    auto sent = fixture.sent();
    // An empty notice means nothing may be sent at all.
    if (test.notice.empty()) {
        EXPECT_TRUE(sent.empty());
    } else {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body["text"], test.notice);
        // A notice carries an empty inline keyboard, so it offers no buttons.
        EXPECT_EQ(sent[0].body["reply_markup"], (Json{{"inline_keyboard", Json::array()}}));
    }
}

// The age limit is 600 s: a text exactly 600 s old is still handed on and one of 601 s is skipped,
// quoted as from 10m ago. A missing date, or one that is not a number, counts as fresh. The last
// case is 7500 s old (2h 5m); its 45-character text, "<b>" plus 42 x, is quoted by its first 40
// characters, "<b>" plus 37 x, escaped for HTML.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelegramMessages,
    ::testing::Values(
        MessageCase{"FromAnotherChat", text("/status", 0, 7), {}, ""},
        MessageCase{"WithoutText", {{"message_id", 5}, {"chat", {{"id", 42}}}, {"photo", Json::array()}}, {}, ""},
        MessageCase{"TextOfTheWrongType", {{"message_id", 5}, {"chat", {{"id", 42}}}, {"text", 5}}, {}, ""},
        MessageCase{"WithoutDate", text("/status", std::nullopt), {"/status"}, ""},
        MessageCase{"DateNotANumber", {{"chat", {{"id", 42}}}, {"text", "/help"}, {"date", "old"}}, {"/help"}, ""},
        MessageCase{"Exactly600SecondsOld", text("/status", 600), {"/status"}, ""},
        MessageCase{"601SecondsOld", text("/status", 601), {},
                    "⏭ Skipped “/status” from 10m ago. Send it again if you still want it."},
        MessageCase{"OldLongTextQuotesForty", text("<b>" + std::string(42, 'x'), 7500), {},
                    "⏭ Skipped “&lt;b&gt;" + std::string(37, 'x') +
                        "” from 2h 5m ago. Send it again if you still want it."}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply to a typed command becomes a new sendMessage whatever it asks for: the replace placement
// and the toast are ignored, and no callback query is answered.
TEST(TelegramPolling, TheReplyToATextIsANewMessage) {
    PollFixture fixture;
    fixture.start();
    ASSERT_TRUE(fixture.handledThrough(fixture.telegram.addText(42, "/status", nowSeconds)));
    ASSERT_EQ(fixture.commands->count(), 1u);
    RemoteReply reply{"<b>On</b>", {{{"Pause", "pause"}}}, RemoteReply::Placement::replace()};
    reply.toast = "ignored";
    // reply(0) is the Reply function stored with the first command.
    fixture.commands->reply(0)(reply);
    auto sent = fixture.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["text"], "<b>On</b>");
    EXPECT_EQ(sent[0].body["reply_markup"]["inline_keyboard"][0][0]["callback_data"], "pause");
    EXPECT_TRUE(fixture.telegram.calls("answerCallbackQuery").empty());
}

/// When a press reaches the channel: waiting in Telegram when polling
/// starts, during polling without a break, or after a break in polling;
/// waiting behind a full answer's worth of other updates, or during polling
/// once such a backlog is drained; or in the first long poll, held for over a
/// second, with or without the computer sleeping meanwhile.
enum class Delivery {
    waitingAtStart,
    whilePolling,
    afterAGap,
    behindAFullAnswer,
    // The full answer comes first, a foreign text then answers a later poll, and only after that
    // is the press added.
    afterAFullAnswerWasDrained,
    inTheFirstLongPoll,
    heldAcrossASleep,
};

// data is the press's callback data, ages maps date or edit_date to seconds before nowSeconds,
// handedOn says whether the handler must receive data, and quoted is the label the skip notice
// must name when it does not.
struct PressCase {
    const char* name;
    std::string data;
    Json ages;
    Delivery delivery;
    bool handedOn;
    std::string quoted;
    /// How much later than Telegram gives it each answer arrives.
    double linkDelay = 0;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const PressCase& test, std::ostream* out) { *out << test.name; }

/// A message of the chat carrying the buttons "😴 Sleep now" and "✅ Approve".
Json buttonMessage(const Json& ages) {
    // The label of a pressed button is what a skip notice quotes; data matching neither button is
    // quoted as it stands.
    Json message = {{"message_id", 9},
                    {"chat", {{"id", testing::chat}}},
                    {"text", "Status"},
                    {"reply_markup",
                     {{"inline_keyboard",
                       {{{{"text", "😴 Sleep now"}, {"callback_data", "sleep now"}}},
                        {{{"text", "✅ Approve"}, {"callback_data", "approve:abc"}}}}}}}};
    // {"date", 36000} dates the message 10 hours back, and an empty object leaves it undated.
    for (const auto& [field, age] : ages.items()) message[field] = nowSeconds - age.get<int64_t>();
    return message;
}

// Every press carries the query id q7, which expectSkipped looks for in the acknowledgement.
Json press(const std::string& data, const Json& message) {
    return {{"callback_query", {{"id", "q7"}, {"data", data}, {"message", message}}}};
}

/// Whether the press of `quoted` was only acknowledged and answered with the
/// notice of a message 10 hours old.
void expectSkipped(PollFixture& fixture, const std::string& quoted) {
    // A skipped press never reaches the handler.
    EXPECT_EQ(fixture.commands->count(), 0u);
    // The press is acknowledged, so the button stops spinning, and the notice
    // names the button as the user saw it.
    auto acknowledgements = fixture.telegram.calls("answerCallbackQuery");
    ASSERT_EQ(acknowledgements.size(), 1u);
    EXPECT_EQ(acknowledgements[0].body, (Json{{"callback_query_id", "q7"}}));
    auto sent = fixture.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["text"], "⏭ Skipped “" + quoted + "” from 10h 0m ago. Send it again if you still want it.");
}

class TelegramPresses : public ::testing::TestWithParam<PressCase> {};

TEST_P(TelegramPresses, OnAnOldMessageGetANoticeOnlyWhenTheyWaitedWhileNothingPolled) {
    const auto& test = GetParam();
    // Polls are held until something comes, so the press is sure to come
    // with the poll that is outstanding when it is added.
    PollFixture fixture(60.0);
    // linkDelay adds the same lag to every answer, so a poll that comes back late need not have
    // been held waiting.
    fixture.telegram.delayAnswersBy(test.linkDelay);
    const Json update = press(test.data, buttonMessage(test.ages));
    const auto delivery = test.delivery;
    int64_t id = 0;
    // Fills one full answer's worth of foreign texts first, so the press lies after updateLimit
    // others and cannot come in the first answer.
    if (delivery == Delivery::behindAFullAnswer || delivery == Delivery::afterAFullAnswerWasDrained)
        for (int other = 0; other < TelegramChannel::updateLimit; ++other)
            id = fixture.telegram.addText(7, "other", nowSeconds);
    // Adding before start leaves the update waiting in Telegram's backlog for the first poll or
    // the one after the full answer.
    if (delivery == Delivery::waitingAtStart || delivery == Delivery::behindAFullAnswer)
        id = fixture.telegram.addUpdate(update);
    fixture.start();
    if (delivery == Delivery::inTheFirstLongPoll || delivery == Delivery::heldAcrossASleep) {
        // The press comes once the poll has been held for over a second.
        ASSERT_TRUE(fixture.telegram.waitForPollHeldFor(std::chrono::milliseconds(1200)));
        // Moving the fake uptime on by 7200 s while the poll is held makes it look as if the
        // computer slept during it; a press in that answer is judged by its age again.
        if (delivery == Delivery::heldAcrossASleep) fixture.uptime->pass(7200);
        id = fixture.telegram.addUpdate(update);
    } else if (delivery != Delivery::waitingAtStart && delivery != Delivery::behindAFullAnswer) {
        // A message of another chat answers the poll: polling goes on from here.
        ASSERT_TRUE(fixture.handledThrough(fixture.telegram.addText(7, "other", nowSeconds)));
        // One second more than pollingGap makes the next answer follow a break in polling.
        if (delivery == Delivery::afterAGap) fixture.uptime->pass(TelegramChannel::pollingGap + 1);
        id = fixture.telegram.addUpdate(update);
    }
    // In every branch id ends as the press's own id, since the press is added last.
    ASSERT_TRUE(fixture.handledThrough(id));
    if (test.handedOn) {
        EXPECT_EQ(fixture.commands->texts(), std::vector<std::string>{test.data});
        EXPECT_TRUE(fixture.sent().empty());
    } else {
        expectSkipped(fixture, test.quoted);
    }
}

// A press on a 10-hour-old message is skipped only when it may have waited in Telegram while
// nothing polled: at start, behind a full answer, after a gap, or in a poll held across a sleep.
// An edit_date 30 s back makes an old message fresh, a press whose data is on no button is quoted
// by its data, approve:abc is handed on whatever its age, and an undated message is handed on.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelegramPresses,
    ::testing::Values(
        PressCase{"FreshAtStart", "sleep now", {{"date", 600}}, Delivery::waitingAtStart, true, ""},
        PressCase{"OldAtStart", "sleep now", {{"date", 36000}}, Delivery::waitingAtStart, false, "😴 Sleep now"},
        PressCase{"OldButEditedSince", "sleep now", {{"date", 36000}, {"edit_date", 30}}, Delivery::waitingAtStart,
                  true, ""},
        PressCase{"EditedLongAgo", "sleep now", {{"date", 36001}, {"edit_date", 36000}}, Delivery::waitingAtStart,
                  false, "😴 Sleep now"},
        PressCase{"ButtonNotOnTheMessage", "pause", {{"date", 36000}}, Delivery::waitingAtStart, false, "pause"},
        PressCase{"AnswerToAWaitingRequest", "approve:abc", {{"date", 36000}}, Delivery::waitingAtStart, true, ""},
        PressCase{"Undated", "sleep now", Json::object(), Delivery::waitingAtStart, true, ""},
        PressCase{"OldWhilePolling", "sleep now", {{"date", 36000}}, Delivery::whilePolling, true, ""},
        PressCase{"FreshAfterAGap", "sleep now", {{"date", 600}}, Delivery::afterAGap, true, ""},
        PressCase{"OldAfterAGap", "sleep now", {{"date", 36000}}, Delivery::afterAGap, false, "😴 Sleep now"},
        PressCase{"OldBehindAFullAnswer", "sleep now", {{"date", 36000}}, Delivery::behindAFullAnswer, false,
                  "😴 Sleep now"},
        PressCase{"OldOnceAFullAnswerWasDrained", "sleep now", {{"date", 36000}},
                  Delivery::afterAFullAnswerWasDrained, true, ""},
        PressCase{"OldInTheFirstLongPoll", "sleep now", {{"date", 36000}}, Delivery::inTheFirstLongPoll, true, ""},
        PressCase{"OldInAPollHeldWhileTheComputerSlept", "sleep now", {{"date", 36000}}, Delivery::heldAcrossASleep,
                  false, "😴 Sleep now"},
        // A link that brings each answer late makes no poll look held.
        PressCase{"OldAtStartOverASlowLink", "sleep now", {{"date", 36000}}, Delivery::waitingAtStart, false,
                  "😴 Sleep now", 1.5},
        PressCase{"OldBehindAFullAnswerOverASlowLink", "sleep now", {{"date", 36000}}, Delivery::behindAFullAnswer,
                  false, "😴 Sleep now", 1.5},
        PressCase{"OldWhilePollingOverASlowLink", "sleep now", {{"date", 36000}}, Delivery::whilePolling, true, "",
                  1.5}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs with one failure and with eight: the press added during the failures is judged by its age,
// and the poll that brings it does not wait.
TEST(TelegramPresses, AfterFailedPollsWhatWaitedIsCollectedAndJudgedByItsAge) {
    // Each failure costs a pause of 10 s; the last answer came just before.
    for (const int failures : {1, 8}) {
        SCOPED_TRACE(failures);
        // A hold of 0.05 keeps polls short so the failure loop turns quickly.
        PollFixture fixture(0.05);
        fixture.telegram.addText(42, "first", nowSeconds);
        // The press comes in the last pause, so the poll after it brings it.
        auto pauses = std::make_shared<std::atomic<int>>(0);
        // Remakes the channel with a pause function that counts its calls and adds the press
        // during the pause numbered failures, so the press waits while no poll succeeds.
        fixture.channel = fixture.make(FakeTelegram::token, [pauses, failures, &telegram = fixture.telegram,
                                                             update = press("sleep now", buttonMessage({{"date", 36000}}))] {
            if (++*pauses == failures) telegram.addUpdate(update);
        });
        fixture.start();
        // Update 1 is the first text; the press becomes update 2.
        ASSERT_TRUE(fixture.handledThrough(1));
        // failures server errors in a row, each followed by one pause.
        fixture.telegram.failNext("getUpdates", FakeTelegram::Fault::serverError, failures);
        ASSERT_TRUE(fixture.handledThrough(2));
        EXPECT_EQ(fixture.box.pauses().size(), static_cast<std::size_t>(failures));
        EXPECT_EQ(fixture.commands->texts(), std::vector<std::string>{"first"});
        auto sent = fixture.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body["text"], "⏭ Skipped “😴 Sleep now” from 10h 0m ago. Send it again if you still want it.");
        // The poll that brought the press did not wait; the one after it does.
        std::vector<int> broughtIt, after;
        for (const auto& poll : fixture.telegram.calls("getUpdates")) {
            // Failed polls also asked from offset 2; the last of them brought the press, so only
            // its timeout is kept, while offset 3 marks the polls after it.
            if (poll.body["offset"] == 2) broughtIt = {poll.body["timeout"].get<int>()};
            if (poll.body["offset"] == 3) after.push_back(poll.body["timeout"].get<int>());
        }
        EXPECT_EQ(broughtIt, std::vector<int>{0});
        ASSERT_FALSE(after.empty());
        // Once an answer comes back less than full, the next poll waits 50.
        EXPECT_EQ(after[0], 50);
    }
}

// A backlog and the timeouts the first polls must use: 0 until an answer comes back less than
// full, then 50.
struct CollectCase {
    const char* name;
    /// Updates waiting when polling starts.
    int waiting;
    /// Whether the computer sleeps during the first long poll.
    bool sleep;
    /// The "timeout" of the first polls, in order.
    std::vector<int> timeouts;
};

void PrintTo(const CollectCase& test, std::ostream* out) { *out << test.name; }

class TelegramCollecting : public ::testing::TestWithParam<CollectCase> {};

TEST_P(TelegramCollecting, PollsDoNotWaitUntilOneComesBackLessThanFull) {
    const auto& test = GetParam();
    // A hold of 60 keeps the final long poll outstanding, so the list of polls stops growing.
    PollFixture fixture(60.0);
    for (int text = 0; text < test.waiting; ++text) fixture.telegram.addText(7, "other", nowSeconds);
    fixture.start();
    if (test.sleep) {
        // The sleep is 7200 s of uptime passed while the first long poll is held; the text added
        // next answers that poll.
        ASSERT_TRUE(fixture.telegram.waitForPollHeldFor(std::chrono::milliseconds(100)));
        fixture.uptime->pass(7200);
        fixture.telegram.addText(7, "after the sleep", nowSeconds);
    }
    const auto count = test.timeouts.size();
    // Waits for as many polls as the case lists.
    ASSERT_TRUE(fixture.telegram.waitForCalls("getUpdates", count));
    // The last poll is held and nothing more comes.
    ASSERT_TRUE(fixture.telegram.waitForPollHeldFor(std::chrono::milliseconds(100)));
    std::vector<int> timeouts;
    for (const auto& poll : fixture.telegram.calls("getUpdates")) timeouts.push_back(poll.body["timeout"].get<int>());
    EXPECT_EQ(timeouts, test.timeouts);
}

// updateLimit texts fill the first answer, so a second poll without waiting finds nothing;
// updateLimit + 50 leaves 50 for a short second answer; after a sleep the held poll's answer is
// followed by a poll of timeout 0 before the long poll resumes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelegramCollecting,
    ::testing::Values(CollectCase{"NothingWaiting", 0, false, {0, 50}},
                      CollectCase{"AFullBatchThenAnEmptyOne", TelegramChannel::updateLimit, false, {0, 0, 50}},
                      CollectCase{"AFullBatchThenAShortOne", TelegramChannel::updateLimit + 50, false, {0, 0, 50}},
                      CollectCase{"ASleepDuringTheLongPoll", 0, true, {0, 50, 0, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a press, a text is skipped by its own date even while polling runs without a break.
TEST(TelegramPolling, TextsAreJudgedByTheirOwnDateWhilePolling) {
    PollFixture fixture;
    fixture.start();
    // Two polls mean the long poll is under way.
    ASSERT_TRUE(fixture.telegram.waitForCalls("getUpdates", 2));
    ASSERT_TRUE(fixture.handledThrough(fixture.telegram.addUpdate({{"message", text("/status", 601)}})));
    EXPECT_EQ(fixture.commands->count(), 0u);
    auto sent = fixture.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["text"], "⏭ Skipped “/status” from 10m ago. Send it again if you still want it.");
}

TEST(TelegramPolling, ButtonPressesAreHandedOnAndAnsweredInPlace) {
    PollFixture fixture;
    fixture.start();
    // This makes message 1, with text Old, which the press below targets with query id q9.
    fixture.channel->sendText("Old");
    fixture.sent();
    ASSERT_TRUE(fixture.handledThrough(fixture.telegram.addPress(42, 1, "approve:abc", "q9")));
    ASSERT_EQ(fixture.commands->texts(), std::vector<std::string>{"approve:abc"});
    // A replace reply acknowledges q9 and edits message 1 in place.
    fixture.commands->reply(0)(RemoteReply{"Approved", {}, RemoteReply::Placement::replace()});
    EXPECT_EQ(fixture.sent("answerCallbackQuery").at(0).body["callback_query_id"], "q9");
    EXPECT_EQ(fixture.telegram.message(1)->text, "Approved");
}

// A press from the foreign chat is neither acknowledged nor handed on; a noop press from the chat
// is acknowledged only.
TEST(TelegramPolling, InertButtonPressesAreOnlyAcknowledged) {
    PollFixture fixture;
    fixture.start();
    int64_t other = fixture.telegram.addPress(7, 1, "pause", "q-other");
    ASSERT_TRUE(fixture.handledThrough(fixture.telegram.addPress(42, 1, "noop", "q1")));
    EXPECT_EQ(fixture.commands->count(), 0u);
    auto acknowledgements = fixture.telegram.calls("answerCallbackQuery");
    ASSERT_EQ(acknowledgements.size(), 1u);
    EXPECT_EQ(acknowledgements[0].body, (Json{{"callback_query_id", "q1"}}));
    // The offset passing the foreign press shows it was consumed and dropped, not left behind.
    EXPECT_GT(fixture.lastOffset(), other);
}

// Ids 7 then 5 in one answer: the next offset is 8, one past the largest, not 6 past the last, and
// both texts are handed on in the answer's order.
TEST(TelegramPolling, TheOffsetFollowsTheLargestIdOfAnAnswer) {
    PollFixture fixture;
    fixture.telegram.addUpdate({{"update_id", 7}, {"message", text("a", 0)}});
    fixture.telegram.addUpdate({{"update_id", 5}, {"message", text("b", 0)}});
    fixture.start();
    ASSERT_TRUE(eventually([&] { return fixture.lastOffset() == 8; }));
    EXPECT_EQ(fixture.commands->texts(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(fixture.box.pauses().empty());
}

// For each fault the first text is handled, so polls ask from 2; the following poll fails, the
// channel pauses once for 10 s and polls on without moving the offset past 2.
TEST(TelegramPolling, AFailedPollPausesTenSecondsAndKeepsTheOffset) {
    using Fault = FakeTelegram::Fault;
    for (Fault fault : {Fault::conflict, Fault::serverError, Fault::brokenBody, Fault::closeConnection,
                        Fault::truncatedBody, Fault::tooManyRequests}) {
        PollFixture fixture(0.05);
        fixture.telegram.addText(42, "first", nowSeconds);
        fixture.start();
        ASSERT_TRUE(fixture.handledThrough(1));
        fixture.telegram.failNext("getUpdates", fault);
        ASSERT_TRUE(eventually([&] { return fixture.box.pauses().size() == 1; }));
        // At least four polls make sure some came after the pause.
        ASSERT_TRUE(eventually([&] { return fixture.telegram.calls("getUpdates").size() >= 4; }));
        EXPECT_EQ(fixture.box.pauses(), std::vector<double>{10});
        for (const auto& poll : fixture.telegram.calls("getUpdates")) EXPECT_LE(poll.body["offset"], 2);
    }
}

// Every poll with an unknown token fails and each failure is followed by a 10 s pause; three
// pauses show the loop keeps going.
TEST(TelegramPolling, AWrongTokenMeansAPollEveryTenSeconds) {
    TelegramFixture fixture;
    auto wrong = fixture.make("123456:wrong");
    wrong->start([](const std::string&, RemoteChannel::Reply) {});
    ASSERT_TRUE(eventually([&] { return fixture.box.pauses().size() >= 3; }));
    // This channel is not the fixture's own, so it is stopped here.
    wrong->stop();
    for (double pause : fixture.box.pauses()) EXPECT_EQ(pause, 10);
}

TEST(TelegramPolling, PollsAskForMessagesAndPressesFirstWithoutWaitingThenWithALongPoll) {
    PollFixture fixture;
    fixture.start();
    ASSERT_TRUE(fixture.telegram.waitForCalls("getUpdates", 2));
    auto polls = fixture.telegram.calls("getUpdates");
    // The first poll has timeout 0 and the second 50; both ask from offset 0 because nothing came,
    // with limit 100 and only messages and callback queries.
    for (int timeout : {0, 50})
        EXPECT_EQ(polls[timeout ? 1 : 0].body, (Json{{"offset", 0},
                                                    {"limit", 100},
                                                    {"timeout", timeout},
                                                    {"allowed_updates", {"message", "callback_query"}}}));
}

TEST(TelegramPolling, StartingTwiceRunsOnePollerAndRegistersTheMenuOnce) {
    // A hold of 2 s keeps the long poll open through the 300 ms wait, so a third getUpdates could
    // only come from a second poller.
    PollFixture fixture(2.0);
    fixture.start();
    fixture.start();
    ASSERT_TRUE(fixture.telegram.waitForCalls("setMyCommands", 1));
    // One poll that does not wait, then one long poll.
    ASSERT_TRUE(fixture.telegram.waitForCalls("getUpdates", 2));
    // No second poller follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fixture.telegram.calls("getUpdates").size(), 2u);
    auto menus = fixture.telegram.calls("setMyCommands");
    ASSERT_EQ(menus.size(), 1u);
    Json expected = Json::array();
    // The menu sent is RemoteCommand::menu in its order, as command and description pairs.
    for (const auto& item : RemoteCommand::menu)
        expected.push_back({{"command", std::string(item.command)}, {"description", std::string(item.description)}});
    EXPECT_EQ(menus[0].body, (Json{{"commands", expected}}));
}

// After stop the long poll already sent still delivers late to the handler, and no new poll
// follows within 200 ms.
TEST(TelegramPolling, TheOutstandingPollIsStillHandledAfterStop) {
    PollFixture fixture(3.0);
    fixture.start();
    // The second poll is the long one, outstanding from here on.
    ASSERT_TRUE(fixture.telegram.waitForCalls("getUpdates", 2));
    fixture.channel->stop();
    fixture.telegram.addText(42, "late", nowSeconds);
    ASSERT_TRUE(eventually([&] { return fixture.commands->count() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fixture.telegram.calls("getUpdates").size(), 2u);
}

TEST(TelegramPolling, RepliesAfterTheChannelIsGoneAreDropped) {
    PollFixture fixture(0.05);
    fixture.start();
    ASSERT_TRUE(fixture.handledThrough(fixture.telegram.addText(42, "/status", nowSeconds)));
    std::weak_ptr<TelegramChannel> weak = fixture.channel;
    fixture.channel->stop();
    fixture.channel.reset();
    // The polling thread may hold the channel briefly after reset, so the test waits for it to be
    // destroyed.
    ASSERT_TRUE(eventually([&] { return weak.expired(); }));
    // A reply called after its channel is destroyed sends nothing.
    fixture.commands->reply(0)(RemoteReply{"late", {}, RemoteReply::Placement::newMessage()});
    EXPECT_TRUE(fixture.sent().empty());
}

// The handler throws on every command, yet a, b and then c all reach it, so an exception does not
// end polling.
TEST(TelegramPolling, AHandlerThatThrowsDoesNotEndReception) {
    TelegramFixture fixture;
    auto seen = std::make_shared<std::atomic<int>>(0);
    fixture.channel->start([seen](const std::string&, RemoteChannel::Reply) {
        ++*seen;
        throw std::runtime_error("handler failed");
    });
    fixture.telegram.addText(42, "a", nowSeconds);
    fixture.telegram.addText(42, "b", nowSeconds);
    ASSERT_TRUE(eventually([&] { return *seen == 2; }));
    fixture.telegram.addText(42, "c", nowSeconds);
    EXPECT_TRUE(eventually([&] { return *seen == 3; }));
}

// With no pause function in the options, the gap between the failed poll and the next must lie
// between 9.9 and 11.5 s.
TEST(TelegramPolling, TheFailedPollPauseIsTenRealSeconds) {
    FakeTelegram telegram(0.05);
    testing::TestOutbox box;
    auto channel = TelegramChannel::make(FakeTelegram::token, 42, {telegram.base(), box.outbox});
    telegram.failNext("getUpdates", FakeTelegram::Fault::conflict);
    channel->start([](const std::string&, RemoteChannel::Reply) {});
    ASSERT_TRUE(telegram.waitForCalls("getUpdates", 1));
    auto failed = std::chrono::steady_clock::now();
    // 40 s leaves room for the real pause to end.
    ASSERT_TRUE(telegram.waitForCalls("getUpdates", 2, std::chrono::seconds(40)));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - failed).count();
    channel->stop();
    EXPECT_GE(waited, 9.9);
    EXPECT_LT(waited, 11.5);
}

} // namespace
} // namespace orvia
