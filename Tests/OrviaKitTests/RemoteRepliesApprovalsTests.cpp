/*
 * Checks the text, buttons, placement and toast that RemoteReplies builds for agent approvals and
 * questions, comparing each RemoteReply field against literal HTML and callback strings. The
 * helpers build tickets with a fixed id and a Claude run, so every question callback starts with
 * "answer a1b2c3d4e5" followed by the question index. Tests cover how outside text is escaped and
 * written out, how button labels are cut, the look-alike checks questionsTellApart and
 * optionsTellApart, and the expired reply that bad indexes fall back to. The last test checks
 * safeElement's bounds on its own.
 */
#include <gtest/gtest.h>

#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKit/SafeElement.hpp"
#include "OrviaKitTests/RepliesTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

using Placement = RemoteReply::Placement;

// Only the questions and the working directory vary; the id, run, tool name and summary stay
// fixed, so expected callbacks and titles can be written as literals.
ApprovalTicket questionTicket(std::vector<AgentQuestion> questions, std::optional<std::string> cwd = std::nullopt) {
    return ApprovalTicket{"a1b2c3d4e5",   {AgentKind::claude(), "s1"}, "AskUserQuestion", "?",
                          std::move(cwd), std::move(questions)};
}

// Arguments are reordered into AgentQuestion's field order: text, header, options, multi-select. A
// null header and an empty one both print no header line in a question, but answered prints
// "<b></b>" for an empty one.
AgentQuestion choice(std::string text, std::vector<AgentQuestion::Option> options, bool multiSelect = false,
                     std::optional<std::string> header = std::nullopt) {
    return AgentQuestion{std::move(text), std::move(header), std::move(options), multiSelect};
}

// This is the closing row of a question reply: "Other" for a typed answer and "At the computer",
// keyed by the prefix plus "other" and "mac".
std::vector<AlertAction> otherRow(const std::string& prefix) {
    return {{SIGN_WRITING " Other", prefix + " other"}, {SIGN_LAPTOP " At the computer", prefix + " mac"}};
}

TEST(RemoteRepliesApprovals, ApprovalStampsTheUnescapedLabel) {
    // The HTML escapes the tool label while the stamp keeps its raw characters. The toast holds
    // only the verdict.
    const RemoteReply approved = RemoteReplies::approval(true, "Bash<sudo> & co");
    EXPECT_EQ(approved.html, SIGN_CHECK " Approved Bash&lt;sudo&gt; &amp; co");
    EXPECT_EQ(approved.placement, Placement::stamp(SIGN_CHECK " Approved Bash<sudo> & co"));
    EXPECT_EQ(approved.toast, "Approved");
    EXPECT_TRUE(approved.buttons.empty());

    const RemoteReply denied = RemoteReplies::approval(false, "Edit");
    EXPECT_EQ(denied.html, SIGN_NO_ENTRY " Denied Edit");
    EXPECT_EQ(denied.placement, Placement::stamp(SIGN_NO_ENTRY " Denied Edit"));
    EXPECT_EQ(denied.toast, "Denied");

    // Later tests compare against this reply wherever a request can't be found.
    const RemoteReply gone = RemoteReplies::approvalGone();
    EXPECT_EQ(gone, (RemoteReply{SIGN_HOURGLASS " That request was already answered or timed out.",
                                 {},
                                 Placement::stamp(SIGN_HOURGLASS " Expired"),
                                 "Already answered or expired"}));
}

TEST(RemoteRepliesApprovals, SingleChoiceQuestion) {
    const ApprovalTicket ticket =
        questionTicket({choice("First?", {option("x")}),
                        choice("Which <db>?", {option("Postgres", "the usual"), option("SQLite", ""), option("R&D")},
                               false, "Storage"),
                        choice("Third?", {option("y")})},
                       "/Users/me/shop/");
    // Index 1 picks the second question, so the title reads "2 of 3". The project "shop" is the
    // cwd's last path part, with its trailing slash dropped. The selection {0} leaves a
    // single-choice question unmarked.
    const RemoteReply reply = RemoteReplies::question(ticket, 1, {0});
    // Options are numbered from 1. A description goes on its own indented line, and an empty one,
    // as for SQLite, adds no line.
    EXPECT_EQ(reply.html, SIGN_QUESTION " <b>Claude</b>" DOT "shop is asking" DOT "2 of 3\n"
                                        "\n"
                                        "<b>Storage</b>\n"
                                        "Which &lt;db&gt;?\n"
                                        "\n"
                                        "1. <b>Postgres</b>\n"
                                        "     the usual\n"
                                        "2. <b>SQLite</b>\n"
                                        "3. <b>R&amp;D</b>\n"
                                        "\n"
                                        "<i>Tap an answer.</i>");
    const std::string prefix = "answer a1b2c3d4e5 1";
    // Each option gets its own row with callback "<prefix> <option index>", counted from 0. The
    // label reads "R&D" unescaped because buttons aren't HTML.
    EXPECT_EQ(reply.buttons, (ButtonRows{{{"1. Postgres", prefix + " 0"}},
                                         {{"2. SQLite", prefix + " 1"}},
                                         {{"3. R&D", prefix + " 2"}},
                                         otherRow(prefix)}));
    // A question edits the message in place and sets no toast.
    EXPECT_EQ(reply.placement, Placement::replace());
    EXPECT_FALSE(reply.toast);
}

TEST(RemoteRepliesApprovals, MultiSelectQuestionMarksTheSelection) {
    const ApprovalTicket ticket = questionTicket(
        {choice("Which checks?", {option("lint"), option("test"), option("build"), option("deploy")}, true, "")});
    // For the selection {0, 2, 9}, indexes 0 and 2 get checked boxes, and 9, past the four
    // options, is ignored instead of failing. With one question and no cwd, the title has no
    // project and no "n of m", and the empty header prints nothing.
    const RemoteReply reply = RemoteReplies::question(ticket, 0, {0, 2, 9});
    EXPECT_EQ(reply.html, SIGN_QUESTION " <b>Claude</b> is asking\n"
                                        "\n"
                                        "Which checks?\n"
                                        "\n"
                                        "1. <b>lint</b>\n"
                                        "2. <b>test</b>\n"
                                        "3. <b>build</b>\n"
                                        "4. <b>deploy</b>\n"
                                        "\n"
                                        "<i>Pick any, then tap Done.</i>");
    const std::string prefix = "answer a1b2c3d4e5 0";
    // Multi-select rows keep the option callbacks but show boxes instead of numbers. A Done row
    // with callback "done" comes before the closing row.
    EXPECT_EQ(reply.buttons, (ButtonRows{{{SIGN_BOX_CHECKED " lint", prefix + " 0"}},
                                         {{SIGN_BOX_EMPTY " test", prefix + " 1"}},
                                         {{SIGN_BOX_CHECKED " build", prefix + " 2"}},
                                         {{SIGN_BOX_EMPTY " deploy", prefix + " 3"}},
                                         {{SIGN_CHECK " Done", prefix + " done"}},
                                         otherRow(prefix)}));
}

// A channel with few buttons drops "Other", then "At the computer"; the
// options and Done always stay.
TEST(RemoteRepliesApprovals, QuestionLeavesOutTheExtraButtonsAskedToGiveWay) {
    const ApprovalTicket ticket = questionTicket({choice("Go on?", {option("Yes"), option("No")})});
    const std::string prefix = "answer a1b2c3d4e5 0";
    // The option rows are the same in every case; only the trailing row changes.
    const ButtonRows options{{{"1. Yes", prefix + " 0"}}, {{"2. No", prefix + " 1"}}};
    struct Case {
        const char* name;
        RemoteReplies::QuestionExtras extras;
        std::vector<AlertAction> last;
    };
    // QuestionExtras' first flag keeps "Other" and its second keeps "At the computer". With
    // neither, no trailing row is added at all, not even an empty one.
    const Case cases[] = {
        {"both", {true, true}, otherRow(prefix)},
        {"no Other", {false, true}, {{SIGN_LAPTOP " At the computer", prefix + " mac"}}},
        {"no At the computer", {true, false}, {{SIGN_WRITING " Other", prefix + " other"}}},
        {"neither", {false, false}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonRows expected = options;
        if (!c.last.empty()) expected.push_back(c.last);
        const RemoteReply reply = RemoteReplies::question(ticket, 0, {}, c.extras);
        EXPECT_EQ(reply.buttons, expected);
        // The extras change only the buttons, so the HTML matches the call without them.
        EXPECT_EQ(reply.html, RemoteReplies::question(ticket, 0, {}).html);
    }
}

// The agent keys each answer by its question's exact text.
TEST(RemoteRepliesApprovals, QuestionsTellApartOnlyByTheirExactText) {
    struct Case {
        const char* name;
        std::vector<AgentQuestion> questions;
        bool apart;
    };
    // Neither a header nor multi-select sets apart two questions with the same text. Any byte
    // difference does, even an invisible zero-width space, because answers are matched on exact
    // text.
    const Case cases[] = {
        {"one question", {choice("Proceed?", {option("Yes")})}, true},
        {"different texts", {choice("Proceed?", {option("Yes")}), choice("Really?", {option("Yes")})}, true},
        {"the same text under different headers",
         {choice("Proceed?", {option("Yes")}, false, "Backups"), choice("Proceed?", {option("Yes")}, false, "Database")},
         false},
        {"the same text, one a multi-select",
         {choice("Proceed?", {option("Yes")}), choice("Which?", {option("A")}), choice("Proceed?", {option("B")}, true)},
         false},
        {"texts that differ by a hidden character",
         {choice("Proceed?", {option("Yes")}), choice("Proceed?\u200b", {option("Yes")})},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoteReplies::questionsTellApart(questionTicket(c.questions)), c.apart);
    }
}

// A channel that can't offer a question's answers shows what it asks, with
// no buttons, and says where it can be answered.
TEST(RemoteRepliesApprovals, QuestionElsewhereSaysWhereToAnswer) {
    // The header is escaped and bolded above the escaped question, as question does.
    const ApprovalTicket one = questionTicket({choice("Use <b>?", {option("Yes")}, false, "R&D")}, "/w/shop");
    // With one channel name, the hint reads "Answer in Telegram or at the computer."
    const RemoteReply reply = RemoteReplies::questionElsewhere(one, {"Telegram"});
    EXPECT_EQ(reply.html, SIGN_QUESTION " <b>Claude</b>" DOT "shop is asking\n"
                                        "\n"
                                        "<b>R&amp;D</b>\n"
                                        "Use &lt;b&gt;?\n"
                                        "\n"
                                        "<i>Its answers don't all fit here. Answer in Telegram or at the computer.</i>");
    EXPECT_TRUE(reply.buttons.empty());
    // Unlike question, this reply is posted as a new message rather than replacing one.
    EXPECT_EQ(reply.placement, Placement::newMessage());

    const ApprovalTicket two = questionTicket({choice("First?", {option("x")}), choice("Second?", {option("y")})});
    // With several questions, the title counts them instead of showing "n of m", and every
    // question text follows without its options. With no cwd there is no project.
    EXPECT_EQ(RemoteReplies::questionElsewhere(two, {}).html, SIGN_QUESTION " <b>Claude</b> is asking" DOT "2 questions\n"
                                                              "\n"
                                                              "First?\n"
                                                              "\n"
                                                              "Second?\n"
                                                              "\n"
                                                              "<i>Its answers don't all fit here. Answer at the computer.</i>");
    // Two names join as "in A, in B or at the computer".
    EXPECT_NE(RemoteReplies::questionElsewhere(two, {"Telegram", "ntfy"}).html.find("Answer in Telegram, in ntfy or at the computer."),
              std::string::npos);
}

TEST(RemoteRepliesApprovals, LongOptionLabelsAreCutOnButtonsOnly) {
    std::string accented40;
    // These are forty pairs of e plus a combining accent: 40 characters as a person reads them,
    // but 120 bytes.
    for (int i = 0; i < 40; ++i) accented40 += "e\u0301";
    // This label has 41 characters, the last an angle bracket that the HTML must escape.
    const std::string long41 = std::string(40, 'a') + "<";
    const ApprovalTicket ticket =
        questionTicket({choice("Pick", {option(long41), option(std::string(40, 'b')), option(accented40 + "x")})});
    const RemoteReply reply = RemoteReplies::question(ticket, 0, {});
    // The message keeps the whole label, escaped.
    EXPECT_NE(reply.html.find("1. <b>" + std::string(40, 'a') + "&lt;</b>"), std::string::npos) << reply.html;
    ASSERT_EQ(reply.buttons.size(), 4u);
    // A label over 40 characters becomes its first 39 plus an ellipsis. Here the 41-character
    // label keeps 39 'a's, and the '<' is dropped.
    EXPECT_EQ(reply.buttons[0][0].label, "1. " + std::string(39, 'a') + ELLIPSIS);
    // Exactly 40 characters fits and is left whole.
    EXPECT_EQ(reply.buttons[1][0].label, "2. " + std::string(40, 'b'));
    // The cut counts each accented letter as one: 39 pairs are 117 bytes (1 for e, 2 for the
    // accent), so cutting by bytes would split a pair.
    EXPECT_EQ(reply.buttons[2][0].label, "3. " + accented40.substr(0, 39 * 3) + ELLIPSIS);
}

// Two options whose buttons read the same to a person cannot be told apart
// on the phone.
TEST(RemoteRepliesApprovals, OptionsTellApartOnlyWhenTheirButtonsReadDifferently) {
    // This text is 40 characters, so any label built on it is cut on its button. "A"+keep and
    // "B"+keep still differ in their first letter. keep+"it is" and keep+"it was" share their
    // first 39 characters and cut to the same button.
    const std::string keep = "Keep the production database exactly as ";
    struct Case {
        const char* name;
        std::vector<AgentQuestion::Option> options;
        bool apart;
    };
    const Case cases[] = {
        {"different short labels", {option("Yes"), option("No")}, true},
        {"long labels that differ within the first 39 characters", {option("A" + keep), option("B" + keep)}, true},
        {"labels cut into look-alikes", {option(keep + "it is"), option(keep + "it was")}, false},
        {"the same label twice", {option("Yes"), option("Yes", "but different")}, false},
        {"a hidden character tells them apart", {option("Yes"), option("Yes\u200b")}, true},
        {"no options", {}, true},
        // Look-alikes: the same after NFKC with white space folded, or by
        // their confusable skeletons.
        {"a trailing space", {option("Keep the data"), option("Keep the data ")}, false},
        {"a no-break space", {option("Keep the data"), option("Keep the\u00A0data")}, false},
        {"an en space", {option("Keep the data"), option("Keep\u2002the data")}, false},
        {"two spaces for one", {option("Keep the data"), option("Keep  the data")}, false},
        {"a precomposed and a combining accent", {option("caf\u00E9"), option("cafe\u0301")}, false},
        {"a compatibility ligature", {option("\uFB01le"), option("file")}, false},
        {"a Cyrillic letter", {option("Delete all backups"), option("D\u0435lete all backups")}, false},
        {"a Cyrillic letter and a trailing space", {option("Delete all backups"), option("D\u0435lete all backups ")}, false},
        {"letters that differ in case", {option("Keep the data"), option("keep the data")}, true},
        {"labels that differ in a word", {option("Keep the data"), option("Keep the date")}, true},
        // A written-out character that reads as another's escape.
        {"a zero-width space and a small backslash", {option("\u200B"), option("\uFE68u200b")}, false},
        // Blanks read as spaces, though their buttons write them out.
        {"a trailing Braille blank", {option("Keep the data"), option("Keep the data\u2800")}, false},
        {"a Braille blank for a space", {option("Keep the data"), option("Keep the\u2800data")}, false},
        {"a Hangul filler for a space", {option("Keep the data"), option("Keep the\u3164data")}, false},
        // Marks that change only how an emoji is drawn.
        {"a colour selector", {option("\u2705 Yes"), option("\u2705\uFE0F Yes")}, false},
        {"a thumb and its selector", {option("\U0001F44D"), option("\U0001F44D\uFE0F")}, false},
        {"a text selector", {option("\u2705"), option("\u2705\uFE0E")}, false},
        {"a joiner between two thumbs", {option("\U0001F44D\U0001F44D"), option("\U0001F44D\u200D\U0001F44D")}, false},
        {"a rainbow flag with and without its selector",
         {option("\U0001F3F3\uFE0F\u200D\U0001F308"), option("\U0001F3F3\u200D\U0001F308")}, false},
        {"a keycap with and without its selector", {option("1\uFE0F\u20E3"), option("1\u20E3")}, false},
        {"different digits", {option("1"), option("2")}, true},
        {"different emoji", {option("\U0001F44D"), option("\U0001F44E")}, true},
        {"a skin tone", {option("\U0001F44D"), option("\U0001F44D\U0001F3FD")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer must not depend on multi-select, even though its buttons carry boxes instead
        // of numbers.
        EXPECT_EQ(RemoteReplies::optionsTellApart(choice("Pick", c.options)), c.apart);
        EXPECT_EQ(RemoteReplies::optionsTellApart(choice("Pick", c.options, true)), c.apart);
    }
}

// What an agent writes shows as the terminal shows it, in the message and on
// its buttons alike, so a reordered or hidden part cannot pass for another.
TEST(RemoteRepliesApprovals, OutsideTextShowsItsHiddenCharactersWrittenOut) {
    // The question holds an escape byte and a direction isolate, the header a right-to-left
    // override, and the first label a real override next to a typed backslash-u text. The cwd
    // holds an isolate.
    const ApprovalTicket ticket = questionTicket(
        {choice("Run \x1b[31mthis\u2066?", {option("Yes \u202Eon\\u200b", "all \u200Bfiles"), option(std::string(40, 'c') + "\u202E")},
                false, "Dang\u202Eer")},
        "/w/pro\u2066j");
    const RemoteReply reply = RemoteReplies::question(ticket, 0, {});
    EXPECT_EQ(reply.html, SIGN_QUESTION " <b>Claude</b>" DOT "pro\\u2066j is asking\n"
                                        "\n"
                                        "<b>Dang\\u202eer</b>\n"
                                        "Run \\u001b[31mthis\\u2066?\n"
                                        "\n"
                                        "1. <b>Yes \\u202eon\\\\u200b</b>\n"
                                        "     all \\u200bfiles\n"
                                        "2. <b>" + std::string(40, 'c') + "\\u202e</b>\n"
                                        "\n"
                                        "<i>Tap an answer.</i>");
    ASSERT_EQ(reply.buttons.size(), 3u);
    // Button labels are written out the same way, minus the HTML escaping.
    EXPECT_EQ(reply.buttons[0][0].label, "1. Yes \\u202eon\\\\u200b");
    // Cut before it is written out: an escape is never cut in two.
    EXPECT_EQ(reply.buttons[1][0].label, "2. " + std::string(39, 'c') + ELLIPSIS);

    // approval writes hidden characters out in both its HTML and its stamp.
    const RemoteReply approved = RemoteReplies::approval(true, "Ba\u202Esh");
    EXPECT_EQ(approved.html, SIGN_CHECK " Approved Ba\\u202esh");
    EXPECT_EQ(approved.placement, Placement::stamp(SIGN_CHECK " Approved Ba\\u202esh"));
}

TEST(RemoteRepliesApprovals, QuestionIndexOutsideTheTicketIsExpired) {
    const ApprovalTicket two = questionTicket({choice("A?", {option("a")}), choice("B?", {option("b")})});
    ApprovalTicket permission = questionTicket({});
    // With its questions reset to none, the ticket has nothing to ask, as for a plain permission
    // request.
    permission.questions.reset();
    // A negative index, an index past the end, INT64_MIN, a ticket without questions and one with
    // an empty list all give the expired reply.
    const std::pair<ApprovalTicket, int64_t> cases[] = {
        {two, -1}, {two, 2}, {two, INT64_MIN}, {permission, 0}, {questionTicket({}), 0}};
    for (const auto& [ticket, index] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(RemoteReplies::question(ticket, index, {}), RemoteReplies::approvalGone());
    }
}

TEST(RemoteRepliesApprovals, AskForText) {
    const ApprovalTicket ticket = questionTicket({choice("Name <it>?", {})});
    // This asks for free text on a new message with forceReply set and no toast. It is the only
    // reply that takes typed input.
    const RemoteReply reply = RemoteReplies::askForText(ticket, 0);
    EXPECT_EQ(reply, (RemoteReply{SIGN_WRITING " <b>Type your answer</b>\nName &lt;it&gt;?",
                                  {},
                                  Placement::newMessage(),
                                  std::nullopt,
                                  true}));
    // An index outside the ticket keeps the heading and leaves the question line empty, rather
    // than giving the expired reply.
    for (int64_t index : {int64_t{-1}, int64_t{1}}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(RemoteReplies::askForText(ticket, index).html, SIGN_WRITING " <b>Type your answer</b>\n");
    }
    ApprovalTicket permission = ticket;
    permission.questions.reset();
    EXPECT_EQ(RemoteReplies::askForText(permission, 0).html, SIGN_WRITING " <b>Type your answer</b>\n");
}

TEST(RemoteRepliesApprovals, Answered) {
    ApprovalTicket ticket = questionTicket(
        {choice("Which db?", {}, false, "Storage"), choice("Why <now>?", {}), choice("Empty header?", {}, false, "")});
    // Switching the agent to "codex" changes the title to "Sent to Codex".
    ticket.run.agent = AgentKind("codex");
    struct Case {
        const char* name;
        std::map<std::string, std::string> answers;
        std::string html;
    };
    // Answers are keyed by exact question text. Each line is labelled by the question's header
    // when it has one, even an empty one, and by the escaped question text otherwise. An
    // unanswered question shows an en dash, so an answer keyed by the header "Storage" matches
    // nothing.
    const Case cases[] = {
        {"all answered",
         {{"Which db?", "SQLite & co"}, {"Why <now>?", "deadline"}, {"Empty header?", "yes"}},
         SIGN_CHECK " <b>Sent to Codex</b>\n\n<b>Storage</b>: SQLite &amp; co\n<b>Why &lt;now&gt;?</b>: "
                    "deadline\n<b></b>: yes"},
        {"nothing answered",
         {{"Storage", "keyed by header, not the question"}},
         SIGN_CHECK " <b>Sent to Codex</b>\n\n<b>Storage</b>: " EN_DASH "\n<b>Why &lt;now&gt;?</b>: " EN_DASH
                    "\n<b></b>: " EN_DASH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every answered reply edits in place with no buttons and the toast "Sent".
        const RemoteReply reply = RemoteReplies::answered(ticket, c.answers);
        EXPECT_EQ(reply.html, c.html);
        EXPECT_TRUE(reply.buttons.empty());
        EXPECT_EQ(reply.placement, Placement::replace());
        EXPECT_EQ(reply.toast, "Sent");
    }

    EXPECT_EQ(
        RemoteReplies::answerAtMac(),
        (RemoteReply{
            SIGN_LAPTOP " Okay, the question is waiting at the computer.", {}, Placement::replace(), "Left for the computer"}));
}

TEST(RemoteRepliesApprovals, OnlyAskForTextForcesAReply) {
    const ApprovalTicket ticket = questionTicket({choice("Q?", {option("a")})});
    // Every reply here except askForText leaves forceReply false, including the expired reply and
    // help.
    const RemoteReply others[] = {
        RemoteReplies::approval(true, "Bash"), RemoteReplies::approvalGone(), RemoteReplies::question(ticket, 0, {}),
        RemoteReplies::answered(ticket, {}),   RemoteReplies::answerAtMac(),  RemoteReplies::help(),
    };
    for (const auto& reply : others) EXPECT_FALSE(reply.forceReply) << reply.html;
    EXPECT_TRUE(RemoteReplies::askForText(ticket, 0).forceReply);
}

TEST(SafeElement, BoundsChecked) {
    const std::vector<int> values{10, 20};
    // safeElement returns a pointer to the element, so the test reads through it.
    EXPECT_EQ(*safeElement(values, 0), 10);
    EXPECT_EQ(*safeElement(values, 1), 20);
    // Negative values and both int64 extremes give nullptr, as does any index into an empty
    // vector.
    for (int64_t index : {int64_t{-1}, int64_t{2}, INT64_MIN, INT64_MAX})
        EXPECT_EQ(safeElement(values, index), nullptr);
    EXPECT_EQ(safeElement(std::vector<int>{}, 0), nullptr);
}

} // namespace
