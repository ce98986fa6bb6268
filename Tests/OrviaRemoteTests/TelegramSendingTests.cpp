/*
 * Checks what TelegramChannel sends: how alerts and replies become HTML messages with a level
 * mark, how keyboards are limited and button commands cut, how long or unparsable text falls back,
 * and how replies to a press edit, stamp or add a message. TelegramFixture records each call the
 * fake Telegram receives and what a chat would show, and its TestOutbox captures the channel's log
 * lines, which many tests compare line for line. offersEveryButton and showsWhole are tried on
 * channels with default options, as they judge a reply or alert before anything is sent. The last
 * test makes calls fail in many ways and asserts no log line reveals the token.
 */
#include <gtest/gtest.h>

#include "OrviaCore/UnicodeText.hpp"
#include "OrviaRemoteTests/TelegramTestSupport.hpp"

namespace orvia {
namespace {

using testing::FakeTelegram;
using testing::TelegramFixture;

// The one log line a successful send leaves in the outbox.
const std::vector<std::string> sentOnce{"telegram: sent"};

// html is the text sent with parse_mode HTML; shown is what the fake Telegram displays once it
// parses that markup.
struct FormatCase {
    const char* name;
    std::string title;
    std::string body;
    Alert::Level level;
    std::string html;
    std::string shown;
};

class TelegramFormatting : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TelegramFormatting, NotificationsAreEscapedHTMLWithTheLevelMark) {
    const auto& test = GetParam();
    TelegramFixture fixture;
    fixture.channel->send(test.title, test.body, test.level, {});
    auto calls = fixture.sent();
    ASSERT_EQ(calls.size(), 1u);
    // A notification goes to chat 42 as HTML with link previews off and, without buttons, an empty
    // inline keyboard.
    EXPECT_EQ(calls[0].body, (Json{{"chat_id", 42},
                                   {"text", test.html},
                                   {"parse_mode", "HTML"},
                                   {"disable_web_page_preview", true},
                                   {"reply_markup", {{"inline_keyboard", Json::array()}}}}));
    ASSERT_TRUE(fixture.telegram.message(1));
    EXPECT_EQ(fixture.telegram.message(1)->text, test.shown);
    EXPECT_EQ(fixture.box.lines(), sentOnce);
}

// The title is escaped and set in bold after the level's mark, then a newline and the escaped
// body; an empty title leaves only the escaped body with no mark, even when critical, and an empty
// body still keeps the newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelegramFormatting,
    ::testing::Values(
        FormatCase{"EmptyTitleIsTheBodyAlone", "", "a < b & c", Alert::Level::critical, "a &lt; b &amp; c", "a < b & c"},
        FormatCase{"Info", "T<1>", "body", Alert::Level::info, "\u2615\uFE0F <b>T&lt;1&gt;</b>\nbody",
                   "\u2615\uFE0F T<1>\nbody"},
        FormatCase{"Warning", "Low", "battery", Alert::Level::warning, "\u26A0\uFE0F <b>Low</b>\nbattery",
                   "\u26A0\uFE0F Low\nbattery"},
        FormatCase{"Critical", "Hot", "", Alert::Level::critical, "\U0001F525 <b>Hot</b>\n", "\U0001F525 Hot\n"},
        // An alert's texts come written out already: a backslash is not doubled again.
        FormatCase{"WrittenOutTextsTakeOnlyTheMarkup", "Claude (a\\u2066)", "rm \\u202e && \\\\n",
                   Alert::Level::warning, "\u26A0\uFE0F <b>Claude (a\\u2066)</b>\nrm \\u202e &amp;&amp; \\\\n",
                   "\u26A0\uFE0F Claude (a\\u2066)\nrm \\u202e && \\\\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Labels are prefix1, prefix2 and so on, but commands are always cmd1, cmd2, so buttons(2, "x")
// shares commands with buttons(6).
std::vector<AlertAction> buttons(int count, const std::string& prefix = "b") {
    std::vector<AlertAction> made;
    for (int n = 1; n <= count; ++n) made.push_back({prefix + std::to_string(n), "cmd" + std::to_string(n)});
    return made;
}

// Builds the inline_keyboard JSON expected for these rows, each button as its label and
// callback_data.
Json keyboardOf(const std::vector<std::vector<AlertAction>>& rows) {
    Json out = Json::array();
    for (const auto& row : rows) {
        Json buttons = Json::array();
        for (const auto& button : row) buttons.push_back({{"text", button.label}, {"callback_data", button.command}});
        out.push_back(buttons);
    }
    return {{"inline_keyboard", out}};
}

// A notification keeps its first four buttons; a reply keeps up to five per row, drops empty rows,
// and with no buttons sends an empty keyboard.
TEST(TelegramButtons, NotificationsShowFourButtonsAndReplyRowsFive) {
    TelegramFixture fixture;
    fixture.channel->send("T", "b", Alert::Level::info, buttons(6));
    fixture.channel->send(RemoteReply{"r", {buttons(6), {}, buttons(2, "x")}, RemoteReply::Placement::newMessage()});
    fixture.channel->send(RemoteReply{"none", {}, RemoteReply::Placement::newMessage()});
    fixture.channel->send(RemoteReply{"empty rows", {{}, {}}, RemoteReply::Placement::newMessage()});
    auto calls = fixture.sent();
    ASSERT_EQ(calls.size(), 4u);
    // Keyed by text, so the check does not rely on the order of the calls.
    std::map<std::string, Json> markups;
    for (const auto& call : calls) markups[call.body["text"]] = call.body["reply_markup"];
    auto six = buttons(6);
    EXPECT_EQ(markups["\u2615\uFE0F <b>T</b>\nb"], keyboardOf({{six.begin(), six.begin() + 4}}));
    EXPECT_EQ(markups["r"], keyboardOf({{six.begin(), six.begin() + 5}, buttons(2, "x")}));
    EXPECT_EQ(markups["none"], keyboardOf({}));
    EXPECT_EQ(markups["empty rows"], keyboardOf({}));
}

TEST(TelegramButtons, CommandsAreCutTo64BytesOnACharacterBoundary) {
    struct Case {
        std::string command;
        std::string sent;
    };
    // The limit is 64 bytes of UTF-8: 63 a plus the two-byte é make 65, so é goes; 62 a, é and z
    // make 65, so only z goes; 61 a plus a four-byte emoji make 65, so the emoji goes whole.
    const std::vector<Case> cases = {
        {std::string(64, 'a'), std::string(64, 'a')},
        {std::string(63, 'a') + "é", std::string(63, 'a')},
        {std::string(62, 'a') + "é" + "z", std::string(62, 'a') + "é"},
        {std::string(61, 'a') + "\U0001F525", std::string(61, 'a')},
    };
    TelegramFixture fixture;
    for (const auto& test : cases) fixture.channel->send("", "x", Alert::Level::info, {{"L", test.command}});
    auto calls = fixture.sent();
    ASSERT_EQ(calls.size(), cases.size());
    // Multisets compare the commands without relying on the order of the calls.
    std::multiset<std::string> sent, expected;
    for (const auto& call : calls) sent.insert(call.body["reply_markup"]["inline_keyboard"][0][0]["callback_data"]);
    for (const auto& test : cases) expected.insert(test.sent);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(fixture.box.lines(), std::vector<std::string>(cases.size(), "telegram: sent"));
}

TEST(TelegramButtons, ForceReplyReplacesTheKeyboard) {
    TelegramFixture fixture;
    RemoteReply reply{"Type it", {buttons(2)}, RemoteReply::Placement::newMessage()};
    reply.forceReply = true;
    fixture.channel->send(reply);
    auto calls = fixture.sent();
    ASSERT_EQ(calls.size(), 1u);
    // The buttons are dropped and the markup asks for a typed answer with the placeholder Your
    // answer.
    EXPECT_EQ(calls[0].body["reply_markup"], (Json{{"force_reply", true}, {"input_field_placeholder", "Your answer"}}));
}

// A button dropped from its row, or whose command is cut, can't be pressed
// for what it offers.
TEST(TelegramButtons, AReplyOffersEveryButtonOnlyWhenNoneIsDroppedOrCut) {
    auto channel = TelegramChannel::make("t", 42, TelegramChannel::Options{});
    struct Case {
        const char* name;
        std::vector<std::vector<AlertAction>> rows;
        bool forceReply;
        bool offered;
    };
    // Five buttons per row and any number of rows are offered whole; a sixth button in a row, a
    // 65-byte command, or buttons alongside forceReply make the reply lose something.
    const Case cases[] = {
        {"no buttons", {}, false, true},
        {"five in a row", {buttons(5)}, false, true},
        {"six in a row", {buttons(6)}, false, false},
        {"twelve rows of one", std::vector<std::vector<AlertAction>>(12, buttons(1)), false, true},
        {"a command of 64 bytes", {{{"L", std::string(64, 'a')}}}, false, true},
        {"a command of 65 bytes", {buttons(1), {{"L", std::string(65, 'a')}}}, false, false},
        {"a typed answer asked with buttons", {buttons(2)}, true, false},
        {"a typed answer asked without buttons", {}, true, true},
    };
    for (const auto& c : cases) {
        RemoteReply reply{"q", c.rows, RemoteReply::Placement::replace()};
        reply.forceReply = c.forceReply;
        EXPECT_EQ(channel->offersEveryButton(reply), c.offered) << c.name;
    }
}

// After a parse-entities refusal the message is resent with the tags removed and &amp; turned into
// &, without parse_mode but with the same keyboard, and both attempts are logged.
TEST(TelegramText, UnparsableMarkupIsResentAsPlainTextWithTheSameKeyboard) {
    TelegramFixture fixture;
    fixture.telegram.failNext("sendMessage", FakeTelegram::Fault::parseEntities);
    fixture.channel->send(RemoteReply{"<b>Hi</b> &amp; <i>bye</i>", {buttons(1)}, RemoteReply::Placement::newMessage()});
    auto calls = fixture.sent();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].body["text"], "Hi & bye");
    EXPECT_FALSE(calls[1].body.contains("parse_mode"));
    EXPECT_EQ(calls[1].body["reply_markup"], calls[0].body["reply_markup"]);
    EXPECT_EQ(fixture.box.lines(),
              (std::vector<std::string>{"telegram: formatting rejected, sent as plain text", "telegram: sent"}));
}

TEST(TelegramText, ACutThatBreaksTheMarkupFallsBackToPlainText) {
    TelegramFixture fixture;
    // The HTML is cut to 4000 characters, losing the closing </b>; that attempt fails, and the
    // plain resend shows 4000 minus the three characters of <b>, 3997 a, marked as not HTML.
    fixture.channel->send(RemoteReply{"<b>" + std::string(4100, 'a') + "</b>", {}, RemoteReply::Placement::newMessage()});
    auto calls = fixture.sent();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(UnicodeText::characterCount(calls[0].body["text"].get<std::string>()), 4000u);
    EXPECT_EQ(fixture.telegram.message(1)->text, std::string(3997, 'a'));
    EXPECT_FALSE(fixture.telegram.message(1)->html);
}

TEST(TelegramText, TextsAreCutTo4096UTF16UnitsOnACharacterBoundary) {
    TelegramFixture fixture;
    // 4000 characters of two UTF-16 units each would be refused as too long.
    std::string faces;
    // Each face is two UTF-16 units, so 4500 faces are cut to 2048, 4096 units; 2043 faces are
    // 4086 units and the eleven-unit family would make 4097, so 4086 remain.
    for (int n = 0; n < 4500; ++n) faces += "\U0001F600";
    fixture.channel->sendText(faces);
    // A family emoji is one character of eleven units: it is left out whole
    // rather than split.
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    fixture.channel->sendText(faces.substr(0, 2043 * 4) + family);
    fixture.sent();
    std::multiset<std::size_t> units;
    for (const auto& message : fixture.telegram.messages()) {
        units.insert(FakeTelegram::utf16Units(message.text));
        // Not even the family's first person may appear.
        EXPECT_EQ(message.text.find("\U0001F468"), std::string::npos);
    }
    EXPECT_EQ(units, (std::multiset<std::size_t>{4086, 4096}));
    EXPECT_EQ(fixture.box.lines(), std::vector<std::string>(2, "telegram: sent"));
}

TEST(TelegramText, AnAlertShowsWholeOnlyWhenItsMessageFitsUncut) {
    TelegramChannel::Options options;
    auto channel = TelegramChannel::make("t", 42, options);
    // "⚠️ <b>Approve?</b>\n" is 18 characters of the 4000.
    const auto alert = [](std::string body) {
        // The mark and title add 18 characters: 3982 x make exactly 4000 and 3983 one too many;
        // 800 "&" escape to 4000 before the 18 are added; 1100 flags are few characters but 4400
        // units, over 4096.
        return Alert{.id = "a", .title = "Approve?", .body = std::move(body), .level = Alert::Level::warning};
    };
    struct Case {
        const char* name;
        std::string body;
        bool whole;
    };
    std::string flags;
    // Each flag is two regional indicators, one character of four UTF-16 units.
    for (int n = 0; n < 1100; ++n) flags += "\U0001F1EB\U0001F1F7";
    const Case cases[] = {
        {"4000 characters", std::string(3982, 'x'), true},
        {"4001 characters", std::string(3983, 'x'), false},
        // Counted as the markup sends it: each "&" is five.
        {"escaped markup over the limit", std::string(800, '&'), false},
        {"1100 characters in 4400 UTF-16 units", flags, false},
    };
    for (const auto& c : cases) EXPECT_EQ(channel->showsWhole(alert(c.body)), c.whole) << c.name;
}

TEST(TelegramText, AReplyShowsWholeOnlyWhenItsMessageFitsUncut) {
    auto channel = TelegramChannel::make("t", 42, TelegramChannel::Options{});
    struct Case {
        const char* name;
        std::string html;
        bool whole;
    };
    std::string flags;
    for (int n = 0; n < 2100; ++n) flags += "\U0001F1EB\U0001F1F7";
    // A reply's html is counted as given: <b> and </b> add 7 characters, so 3993 x make 4000 and
    // 3994 make 4001; 2100 flags make 8400 units.
    const Case cases[] = {
        {"4000 characters", "<b>" + std::string(3993, 'x') + "</b>", true},
        {"4001 characters", "<b>" + std::string(3994, 'x') + "</b>", false},
        {"2100 characters in 8400 UTF-16 units", flags, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(channel->showsWhole(RemoteReply{c.html, {}, RemoteReply::Placement::replace()}), c.whole) << c.name;
}

// An empty text, a body of spaces and newlines with no title, and markup that shows nothing are
// each sent as … rather than skipped, each logging one send.
TEST(TelegramText, AnEmptyTextIsNeverSent) {
    TelegramFixture fixture;
    fixture.channel->sendText("");
    fixture.channel->send("", "  \n ", Alert::Level::info, {});
    fixture.channel->send(RemoteReply{"<b></b>", {buttons(1)}, RemoteReply::Placement::newMessage()});
    auto calls = fixture.sent();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& message : fixture.telegram.messages()) EXPECT_EQ(message.text, "…");
    EXPECT_EQ(fixture.box.lines(), std::vector<std::string>(3, "telegram: sent"));
}

TEST(TelegramText, TooManyRequestsWaitsTheTimeTelegramAsksFor) {
    TelegramFixture fixture;
    // The fake answers once with 429 asking for 7 s; the channel pauses 7 s through the outbox,
    // logs attempt 1 of 3 and succeeds on the retry.
    fixture.telegram.failNext("sendMessage", FakeTelegram::Fault::tooManyRequests, 1, 7);
    fixture.channel->sendText("hi");
    EXPECT_EQ(fixture.sent().size(), 2u);
    EXPECT_EQ(fixture.box.pauses(), std::vector<double>{7});
    EXPECT_EQ(fixture.box.lines(), (std::vector<std::string>{"telegram: HTTP 429, attempt 1/3", "telegram: sent"}));
}

// Presses of a message the channel sent first (message 1, text "Old").
struct PressFixture : TelegramFixture {
    // Message 1 with two buttons is sent before each test, so its log line is the first one.
    PressFixture() {
        channel->send(RemoteReply{"Old", {buttons(2)}, RemoteReply::Placement::newMessage()});
        sent();
    }
    // Flushes the outbox, then drops that first line so only what the press caused remains.
    std::vector<std::string> linesAfterSetUp() {
        box.flush();
        auto lines = box.lines();
        lines.erase(lines.begin());
        return lines;
    }
};

// A replace reply answers the query with its toast and edits message 1's text and keyboard as
// HTML; the answer and the edit each log one send.
TEST(TelegramPresses, ReplacePlacementEditsThePressedMessage) {
    PressFixture fixture;
    RemoteReply reply{"<b>New</b>", {buttons(1, "n")}, RemoteReply::Placement::replace()};
    reply.toast = "Done";
    fixture.channel->answer("cb7", 1, reply);
    EXPECT_EQ(fixture.sent("answerCallbackQuery").at(0).body, (Json{{"callback_query_id", "cb7"}, {"text", "Done"}}));
    auto edits = fixture.telegram.calls("editMessageText");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].body, (Json{{"chat_id", 42},
                                   {"message_id", 1},
                                   {"text", "<b>New</b>"},
                                   {"parse_mode", "HTML"},
                                   {"disable_web_page_preview", true},
                                   {"reply_markup", keyboardOf({buttons(1, "n")})}}));
    EXPECT_EQ(fixture.telegram.message(1)->text, "New");
    EXPECT_EQ(fixture.linesAfterSetUp(), std::vector<std::string>(2, "telegram: sent"));
}

// The replace repeats text and keyboard; the first stamp changes the keyboard, the second repeats
// it. Repeats count as sent with no pause or second try: three answers and three edits make six
// lines, from one editMessageText and two editMessageReplyMarkup calls.
TEST(TelegramPresses, AnEditThatChangesNothingCountsAsSentWithoutRetry) {
    PressFixture fixture;
    fixture.channel->answer("cb", 1, RemoteReply{"Old", {buttons(2)}, RemoteReply::Placement::replace()});
    fixture.channel->answer("cb", 1, RemoteReply{"Old", {buttons(2)}, RemoteReply::Placement::stamp("x")});
    fixture.channel->answer("cb", 1, RemoteReply{"Old", {buttons(2)}, RemoteReply::Placement::stamp("x")});
    EXPECT_EQ(fixture.sent("editMessageText").size(), 1u);
    EXPECT_EQ(fixture.telegram.calls("editMessageReplyMarkup").size(), 2u);
    EXPECT_EQ(fixture.linesAfterSetUp(), std::vector<std::string>(6, "telegram: sent"));
    EXPECT_TRUE(fixture.box.pauses().empty());
}

// A stamp keeps the text and swaps the buttons for one button labelled with the stamp and carrying
// noop; with no toast the answer's text is empty.
TEST(TelegramPresses, StampLeavesTheTextAndShowsOneInertButton) {
    PressFixture fixture;
    fixture.channel->answer("cb", 1, RemoteReply{"ignored", {buttons(3)}, RemoteReply::Placement::stamp("✅ Approved")});
    EXPECT_EQ(fixture.sent("answerCallbackQuery").at(0).body, (Json{{"callback_query_id", "cb"}, {"text", ""}}));
    EXPECT_EQ(fixture.telegram.message(1)->text, "Old");
    EXPECT_EQ(fixture.telegram.message(1)->replyMarkup, keyboardOf({{{"✅ Approved", "noop"}}}));
    EXPECT_TRUE(fixture.telegram.calls("editMessageText").empty());
}

// A new-message reply to a press sends a second message with force_reply and leaves message 1 as
// it was.
TEST(TelegramPresses, NewPlacementSendsANewMessageWithItsForceReply) {
    PressFixture fixture;
    RemoteReply reply{"Answer?", {buttons(1)}, RemoteReply::Placement::newMessage()};
    reply.forceReply = true;
    fixture.channel->answer("cb", 1, reply);
    auto calls = fixture.sent();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].body["text"], "Answer?");
    EXPECT_EQ(calls[1].body["reply_markup"]["force_reply"], true);
    EXPECT_EQ(fixture.telegram.message(1)->text, "Old");
}

// Message 99 does not exist, so the edit gets a 400: it is tried once, and the refusal appears in
// exactly one of the two lines after set-up.
TEST(TelegramPresses, AFinalRefusalIsLoggedOnce) {
    PressFixture fixture;
    fixture.channel->answer("cb", 99, RemoteReply{"x", {}, RemoteReply::Placement::replace()});
    fixture.box.flush();
    auto lines = fixture.linesAfterSetUp();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "telegram: rejected (HTTP 400): "
                         R"({"description":"Bad Request: message to edit not found","error_code":400,"ok":false})"),
              1);
    EXPECT_EQ(fixture.telegram.calls("editMessageText").size(), 1u);
}

// Every method fails with each fault in turn, one of which echoes the request address, and a wrong
// token and an unreachable server are tried as well; across at least 20 lines neither the token's
// secret part nor the checked digits may appear, while the echoed address must show as
// /bot<token>/.
TEST(TelegramToken, NoLogLineHoldsTheTokenWhateverTheServerDoes) {
    TelegramFixture fixture;
    using Fault = FakeTelegram::Fault;
    for (Fault fault : {Fault::echoAddress, Fault::parseEntities, Fault::tooManyRequests, Fault::serverError,
                        Fault::conflict, Fault::brokenBody, Fault::closeConnection, Fault::truncatedBody})
        fixture.telegram.failNext("*", fault, 3, 1);
    for (int n = 0; n < 8; ++n) fixture.channel->sendText("message " + std::to_string(n));
    fixture.channel->answer("cb", 1, RemoteReply{"x", {}, RemoteReply::Placement::replace()});
    fixture.channel->answer("cb", 1, RemoteReply{"x", {}, RemoteReply::Placement::stamp("s")});
    // A wrong token, and a server that is gone.
    auto wrong = fixture.make(std::string(FakeTelegram::token) + "x");
    wrong->sendText("hi");
    auto unreachable = TelegramChannel::make(FakeTelegram::token, 42,
                                             {"http://127.0.0.1:9", fixture.box.outbox, fixture.box.pause()});
    unreachable->sendText("hi");
    // Waits up to 30 s for every queued send and retry to finish before the lines are read.
    ASSERT_TRUE(fixture.box.flush(30));

    auto lines = fixture.box.lines();
    // The secret is the part of the token after the colon.
    std::string secret = std::string(FakeTelegram::token).substr(std::string(FakeTelegram::token).find(':') + 1);
    bool echoed = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(line.find("123456789"), std::string::npos) << line;
        echoed = echoed || line.find("/bot<token>/") != std::string::npos;
    }
    EXPECT_TRUE(echoed) << "the server that repeats the address was reached";
    EXPECT_GE(lines.size(), 20u);
}

} // namespace
} // namespace orvia
