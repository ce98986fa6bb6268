/*
 * Tests RemoteCommand::parse, which turns a chat message into one command case, and
 * RemoteCommand::resolve, which maps a typed target onto one run, onto every run, or onto nothing.
 * It also tests the fixed command menu. Parsing accepts a colon form for approve and deny, and a
 * space-separated form that starts with a command word. Resolving tries a list position first,
 * then an exact key, then a prefix of a run's session. Each menu entry must also parse when typed
 * with a leading slash.
 */
#include <gtest/gtest.h>

#include "OrviaCore/RemoteCommand.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

using C = RemoteCommand;
using Parsed = std::optional<RemoteCommand>;

// The cases show that surrounding whitespace is trimmed and that command words ignore case. A
// command word may start with one slash and end with "@name", and several aliases map to one case
// (s, status; start, commands, help; on, enable). After the word, arguments are split on plain
// spaces, and runs of spaces are allowed. A tab or a no-break space right after the word makes the
// message unknown.
TEST(RemoteCommandParse, Grammar) {
    struct Case {
        std::string text;
        Parsed expected;
    };
    // Only approve and deny take the colon form, and their id is the rest of the text as it
    // stands, colons included; a space after the colon is refused. For report and stay-awake, an
    // argument made of an optional sign and ASCII digits that fits in int64 is clamped (1..720
    // hours, 1..1440 minutes). Any other argument falls back to 12 or 60: a fraction, a suffix,
    // non-ASCII digits, a double sign, or a value past int64.
    const Case cases[] = {
        // Colon form, as buttons send it.
        {"approve:AbC12", C::Approve{"AbC12"}},
        {"Deny:x:y", C::Deny{"x:y"}},
        {"APPROVE:AbC", C::Approve{"AbC"}},
        {"approve:", C::Approve{""}},
        {"  approve:AbC12\n", C::Approve{"AbC12"}},
        {"approve: abc", std::nullopt},
        {"pause:2", std::nullopt},
        {"status:x", std::nullopt},
        {"approve AbC:x", C::Approve{"AbC:x"}},
        {"pause claude:abc", C::Pause{"claude:abc"}},
        // Command words.
        {"/status@SomeBot", C::Status{}},
        {"STATUS", C::Status{}},
        {"s", C::Status{}},
        {"status@", C::Status{}},
        {"@status", std::nullopt},
        {"//status", std::nullopt},
        {"/", std::nullopt},
        {"status please", C::Status{}},
        {"  status  ", C::Status{}},
        {"\n\t/status\r\n", C::Status{}},
        {"status\tplease", std::nullopt},
        {"status\u00A0please", std::nullopt},
        {"help", C::Help{}},
        {"/start", C::Help{}},
        {"Commands", C::Help{}},
        {"release", C::Release{}},
        {"cancel", C::Cancel{}},
        {"on", C::Enable{true}},
        {"enable", C::Enable{true}},
        {"/off", C::Enable{false}},
        {"disable now", C::Enable{false}},
        {"unknown", std::nullopt},
        {"", std::nullopt},
        {"   \n\t ", std::nullopt},
        // Report hours: 12 unless a number, then 1 to 720.
        {"report", C::Report{12}},
        {"r 48", C::Report{48}},
        {"R    48", C::Report{48}},
        {"report 0", C::Report{1}},
        {"report -5", C::Report{1}},
        {"report 720", C::Report{720}},
        {"report 721", C::Report{720}},
        {"report 9999", C::Report{720}},
        {"report x", C::Report{12}},
        {"report 1.5", C::Report{12}},
        {"report +-5", C::Report{12}},
        {"report +", C::Report{12}},
        {"report 12h", C::Report{12}},
        {"report \u0664\u0668", C::Report{12}},
        {"report 9223372036854775807", C::Report{720}},
        {"report -9223372036854775808", C::Report{1}},
        {"report 9223372036854775808", C::Report{12}},
        // Stay awake minutes: 60 unless a number, then 1 to 1440.
        {"wake", C::StayAwake{60}},
        {"stayawake 5000", C::StayAwake{1440}},
        {"awake +30", C::StayAwake{30}},
        {"/stayawake@Bot 90", C::StayAwake{90}},
        {"awake 0", C::StayAwake{1}},
        {"awake soon", C::StayAwake{60}},
        // Sleep.
        {"sleep NOW", C::Sleep{true}},
        {"sleep now please", C::Sleep{true}},
        {"sleep", C::Sleep{false}},
        {"sleep later", C::Sleep{false}},
        // Pause and resume keep their target as typed.
        {"pause", C::Pause{}},
        {"/pause@bot 2", C::Pause{"2"}},
        {"resume AbC", C::Resume{"AbC"}},
        {"resume", C::Resume{}},
        // Word-form approvals.
        {"approve", std::nullopt},
        {"deny", std::nullopt},
        {"approve AbC", C::Approve{"AbC"}},
        {"Deny AbC extra", C::Deny{"AbC"}},
        // Answers.
        {"answer r1 2 other extra", C::Answer{"r1", 2, "other"}},
        {"answer r1 -1 x", C::Answer{"r1", -1, "x"}},
        {"answer r1 +0 x", C::Answer{"r1", 0, "x"}},
        {"answer r1 two 1", std::nullopt},
        {"answer r1 2", std::nullopt},
        {"answer r1 99999999999999999999 x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: [" + c.text + "]");
        // Answers need an id, an integer choice and a text, and extra words are dropped. A
        // non-numeric choice, a missing text, or a choice past int64 makes the whole message
        // unparsable rather than falling back.
        EXPECT_EQ(RemoteCommand::parse(c.text), c.expected);
    }
}

TEST(RemoteCommandParse, CasesAreDistinct) {
    // Equality compares both the case and its payload, so Pause and Resume with the same target
    // differ, and so does an untargeted Pause from a targeted one.
    EXPECT_NE(RemoteCommand(C::Pause{"2"}), RemoteCommand(C::Resume{"2"}));
    EXPECT_NE(RemoteCommand(C::Pause{}), RemoteCommand(C::Pause{"2"}));
    EXPECT_NE(RemoteCommand(C::Enable{true}), RemoteCommand(C::Enable{false}));
    EXPECT_NE(RemoteCommand(C::Approve{"a"}), RemoteCommand(C::Deny{"a"}));
    EXPECT_EQ(RemoteCommand(C::Answer{"r", 1, "x"}), RemoteCommand(C::Answer{"r", 1, "x"}));
}

std::vector<orvia::Run> runsOf(std::initializer_list<const char*> keys) {
    // Builds one run per key, in the listed order, all with the same date. resolve's numbers and
    // prefix search depend on this order. Each key must parse, because the result is dereferenced
    // unchecked.
    std::vector<orvia::Run> runs;
    for (const char* key : keys) runs.emplace_back(*RunKey::parsing(key), date("2026-03-01T10:00:00Z"));
    return runs;
}

TEST(RemoteCommandResolve, Targets) {
    using Resolved = std::optional<std::optional<RunKey>>;
    // An outer value that holds an empty key means "every run"; an empty outer optional means
    // nothing matched.
    const Resolved everyRun = std::make_optional(std::optional<RunKey>());
    const Resolved noMatch = std::nullopt;
    auto key = [](const char* text) { return Resolved(*RunKey::parsing(text)); };

    const auto three = runsOf({"claude:abc123", "codex:7x", "claude:ab"});
    struct Case {
        const char* name;
        std::optional<std::string> target;
        std::vector<orvia::Run> runs;
        Resolved expected;
    };
    // No target means every run, even with no runs. A number from 1 up to the run count picks that
    // position, 1-based, and allows a leading plus sign. Otherwise an exact key match anywhere in
    // the list wins. Otherwise the first run whose session starts with the target is taken,
    // case-sensitively; a number out of range, zero or negative falls through to this search. The
    // empty text is a prefix of every session, so it takes the first run.
    const Case cases[] = {
        {"no target is every run", std::nullopt, three, everyRun},
        {"no target with no runs", std::nullopt, {}, everyRun},
        {"number", "2", three, key("codex:7x")},
        {"number with plus sign", "+3", three, key("claude:ab")},
        {"number out of range falls to prefix", "7", three, key("codex:7x")},
        {"zero falls to prefix", "0", runsOf({"claude:x", "codex:0a"}), key("codex:0a")},
        {"negative falls to prefix", "-1", runsOf({"claude:-1b"}), key("claude:-1b")},
        {"number beats prefix", "1", runsOf({"claude:x", "codex:1"}), key("claude:x")},
        {"out of range without prefix", "4", three, noMatch},
        {"exact key", "claude:ab", three, key("claude:ab")},
        {"exact key beats an earlier prefix", "codex:ab", runsOf({"claude:codex:ab-1", "codex:ab"}), key("codex:ab")},
        {"key without exact run falls to prefix", "claude:abc", runsOf({"codex:x", "grok:claude:abcdef"}),
         key("grok:claude:abcdef")},
        {"key without any match", "claude:abc", runsOf({"claude:abd"}), noMatch},
        {"prefix takes the first in order", "ab", three, key("claude:abc123")},
        {"prefix is case-sensitive", "AB", three, noMatch},
        {"agent name is not a prefix", "claude", three, noMatch},
        {"empty text is the first run", "", three, key("claude:abc123")},
        {"empty text with no runs", "", {}, noMatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoteCommand::resolve(c.target, c.runs), c.expected);
    }
}

TEST(RemoteCommandMenu, Entries) {
    // The menu's order and wording are checked entry by entry, and its size must match exactly.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"status", "What's running right now"},
        {"report", "What happened while you were away"},
        {"pause", "Pause all agents, or one: /pause 2"},
        {"resume", "Resume all agents, or one: /resume 2"},
        {"stayawake", "Keep the computer awake: /stayawake 90"},
        {"release", "End the stay-awake hold"},
        {"sleep", "Put the computer to sleep now"},
        {"off", "Turn Orvia off"},
        {"on", "Turn Orvia on"},
        {"help", "All commands"},
    };
    ASSERT_EQ(RemoteCommand::menu.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(RemoteCommand::menu[i].command, expected[i].first);
        EXPECT_EQ(RemoteCommand::menu[i].description, expected[i].second);
        // Every menu command parses as typed with a slash.
        EXPECT_TRUE(RemoteCommand::parse("/" + expected[i].first));
    }
}

} // namespace
