/*
 * Pins down how RunKey moves between its "agent:session" text, its ordering and hash, its
 * shortened session and its JSON object, and how AgentKind takes any string as a name. Parsing and
 * description are checked as near inverses, and the one case where they are not is shown. Ordering
 * is checked against the joined text rather than agent then session. JSON tests go through
 * CoreTestSupport helpers such as roundTrip and expectEveryKeyRequired.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "OrviaCore/RunKey.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

// Only the first colon splits, so "a:b:c" yields agent "a" and session "b:c". Whitespace is kept,
// either side may be empty, and text with no colon yields nullopt.
TEST(RunKey, ParsesAtTheFirstColon) {
    struct Case {
        const char* text;
        std::optional<RunKey> expected;
    };
    const Case cases[] = {
        {"claude:abc", RunKey{AgentKind("claude"), "abc"}},
        {"a:b:c", RunKey{AgentKind("a"), "b:c"}},
        {"claude:", RunKey{AgentKind("claude"), ""}},
        {":x", RunKey{AgentKind(""), "x"}},
        {" codex : s ", RunKey{AgentKind(" codex "), " s "}},
        {"abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunKey::parsing(c.text), c.expected);
    }
}

TEST(RunKey, TextFormRoundTrips) {
    RunKey key{AgentKind::grok(), "s-1"};
    EXPECT_EQ(key.description(), "grok:s-1");
    EXPECT_EQ(RunKey::parsing(key.description()), key);
    // An agent name with a colon cannot come back whole.
    RunKey odd{AgentKind("a:b"), "c"};
    // "a:b:c" parses back as agent "a" with session "b:c", so the result differs from odd.
    EXPECT_NE(RunKey::parsing(odd.description()), odd);
}

TEST(RunKey, OrdersByTextForm) {
    RunKey dashed{AgentKind("a-b"), "x"};
    RunKey plain{AgentKind("a"), "x"};
    // "-" sorts before ":", so the joined texts disagree with the agents alone.
    EXPECT_LT(dashed, plain);
    EXPECT_LT(AgentKind("a"), AgentKind("a-b"));

    // Code point order: "z" (U+007A) before "é" (U+00E9), whatever the sign of char.
    EXPECT_LT(AgentKind("z"), AgentKind("\xC3\xA9"));
    // Sessions follow the same code point rule as agent names.
    EXPECT_LT((RunKey{AgentKind("claude"), "z"}), (RunKey{AgentKind("claude"), "\xC3\xA9"}));

    RunKey a{AgentKind::claude(), "s1"};
    RunKey b{AgentKind::claude(), "s1"};
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    // Equal keys must give equal hashes for use in unordered containers.
    EXPECT_EQ(std::hash<RunKey>{}(a), std::hash<RunKey>{}(b));
    EXPECT_NE(a, (RunKey{AgentKind::codex(), "s1"}));
}

TEST(RunKey, ShortSessionCountsCharacters) {
    struct Case {
        std::string session;
        std::string expected;
    };
    const std::string technologist = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"; // one character, 11 bytes
    std::string nine;
    std::string eight;
    for (int i = 0; i < 9; ++i) nine += technologist;
    for (int i = 0; i < 8; ++i) eight += technologist;
    // The UUID is cut to its first 8 characters, and shorter sessions come back whole. Cutting
    // counts whole characters, so nine technologist glyphs become eight rather than 8 bytes.
    const Case cases[] = {
        {"0f3a9c2e-1b2d-4e5f-8a9b-0c1d2e3f4a5b", "0f3a9c2e"},
        {"abc", "abc"},
        {"", ""},
        {nine, eight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        EXPECT_EQ((RunKey{AgentKind::claude(), c.session}).shortSession(), c.expected);
    }
}

TEST(RunKey, JSONForm) {
    RunKey key{AgentKind("my-agent"), "s/1"};
    EXPECT_EQ(OrviaJSON::encode(key, false), R"({"agent":"my-agent","session":"s/1"})");
    EXPECT_EQ(roundTrip(key), key);
    // Dropping either "agent" or "session" must make decoding fail.
    expectEveryKeyRequired<RunKey>(Json::parse(R"({"agent":"a","session":"s"})"), {"agent", "session"});
    // The agent must be a bare string, not an object wrapping rawValue. The colon text form is not
    // accepted as JSON either.
    EXPECT_THROW(fromJSON<RunKey>(Json::parse(R"({"agent":{"rawValue":"a"},"session":"s"})")), JSONError);
    EXPECT_THROW(fromJSON<RunKey>(Json::parse(R"("claude:s")")), JSONError);
}

TEST(AgentKind, AnyNameIsAKind) {
    EXPECT_EQ(toJSON(AgentKind("my-agent")), Json("my-agent"));
    EXPECT_EQ(fromJSON<AgentKind>(Json("my-agent")), AgentKind("my-agent"));
    EXPECT_EQ(fromJSON<AgentKind>(Json("")).rawValue, "");
    EXPECT_THROW(fromJSON<AgentKind>(Json(3)), JSONError);
    EXPECT_EQ(AgentKind::claude().description(), "claude");
    EXPECT_EQ(AgentKind::codex().rawValue, "codex");
    EXPECT_EQ(AgentKind::grok().rawValue, "grok");
    // Names compare case-sensitively, so "Claude" is a different kind.
    EXPECT_NE(AgentKind("Claude"), AgentKind::claude());
}
