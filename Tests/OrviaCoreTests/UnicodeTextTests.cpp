#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "OrviaCore/UnicodeText.hpp"

using namespace orvia;

TEST(UnicodeText, CountsAndCutsGraphemeClusters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character
    const std::string accented = "e\u0301";                                  // e + combining acute
    struct Case {
        std::string text;
        std::size_t count;
        std::size_t cut;
        std::string prefix;
        std::string suffix;
    };
    const Case cases[] = {
        {"", 0, 3, "", ""},
        {"abcdef", 6, 3, "abc", "def"},
        {"ab", 2, 3, "ab", "ab"},
        {family + "x" + accented, 3, 1, family, accented},
        {accented + accented, 2, 1, accented, accented},
        {"\u2764\uFE0F!", 2, 1, "\u2764\uFE0F", "!"},
        // CR LF is one character even in plain ASCII.
        {"a\r\nb\r\n", 4, 2, "a\r\n", "b\r\n"},
        {"x\r\n", 2, 1, "x", "\r\n"},
        // Fewer characters than code points, and fewer code points than the cut.
        {accented + "b", 2, 3, accented + "b", accented + "b"},
        // The largest count must not wrap into a cut at the wrong place.
        {"abc", 3, std::numeric_limits<std::size_t>::max(), "abc", "abc"},
        {"", 0, std::numeric_limits<std::size_t>::max(), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnicodeText::characterCount(c.text), c.count);
        EXPECT_EQ(UnicodeText::prefix(c.text, c.cut), c.prefix);
        EXPECT_EQ(UnicodeText::suffix(c.text, c.cut), c.suffix);
    }
}

TEST(UnicodeText, TrimsAndCases) {
    EXPECT_EQ(UnicodeText::trimmed(" \t\n\u00A0\u2003 hi there \u3000\r\n"), "hi there");
    EXPECT_EQ(UnicodeText::trimmed("\u200B x"), "\u200B x"); // zero-width space is not White_Space
    EXPECT_TRUE(UnicodeText::isBlank(" \u2003\n"));
    EXPECT_FALSE(UnicodeText::isBlank(" . "));
    EXPECT_EQ(UnicodeText::lowercased("/PAUSE \u00C9T\u0130"), "/pause \u00E9ti\u0307");
    EXPECT_EQ(UnicodeText::lowercased("Pre_Tool-USE 42"), "pre_tool-use 42");
    EXPECT_EQ(UnicodeText::lowercased("\u212A"), "k"); // the Kelvin sign lowers to ASCII
    EXPECT_EQ(UnicodeText::capitalized("claude"), "Claude");
    EXPECT_EQ(UnicodeText::capitalized("my-AGENT two"), "My-agent Two");
    EXPECT_EQ(UnicodeText::capitalized(""), "");
}

TEST(UnicodeText, ReplacesInvalidBytes) {
    EXPECT_EQ(UnicodeText::validUTF8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(UnicodeText::characterCount("a\xff"), 2u);
}

TEST(UnicodeText, CutsByUTF8BytesAndUTF16Units) {
    const std::string face = "\U0001F600";                                    // 4 bytes, 2 units
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character of 8 units
    struct Case {
        std::string text;
        std::size_t limit;
        std::string bytes;
        std::string units;
    };
    const Case cases[] = {
        {"abc", 3, "abc", "abc"},
        {"abc", 0, "", ""},
        {"a\u00E9", 2, "a", "a\u00E9"},
        {face + face, 3, "", face},
        {face + face, 6, face, face + face},
        {"a" + family, 8, "a\U0001F468\u200D", "a"},
        {"a" + family, 9, "a\U0001F468\u200D", "a" + family},
        {"a\xff", 1, "a", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnicodeText::prefixBytes(c.text, c.limit), c.bytes);
        EXPECT_EQ(UnicodeText::prefixUTF16(c.text, c.limit), c.units);
    }
    EXPECT_EQ(UnicodeText::utf16Length("a\u00E9" + face + family), 12u);
}

TEST(UnicodeText, EscapesControlCharactersOnly) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const std::vector<Case> cases{
        {"", ""},
        {"journal started claude:abc", "journal started claude:abc"},
        // A forged entry stays inside the one it came in.
        {"abc\n2026-03-01T14:05:09Z thawed x", "abc\\n2026-03-01T14:05:09Z thawed x"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0end", 7), "nul\\u0000end"},
        {"\x1b]0;title\x07\x1b[2J", "\\u001b]0;title\\u0007\\u001b[2J"},
        {"del\x7f", "del\\u007f"},
        {"c1\u0085\u009b", "c1\\u0085\\u009b"},
        // Backslashes, letters of every script, marks and emoji stay as they are.
        {"C:\\n is not a line feed", "C:\\n is not a line feed"},
        {"caf\u00e9 e\u0301 \u65e5\u672c \U0001F600 \u00a0", "caf\u00e9 e\u0301 \u65e5\u672c \U0001F600 \u00a0"},
        {"bad\xff\xc3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Bidirectional controls would reorder the rest of the line; their
        // neighbours are ordinary text.
        {"proj\u202Etxt.exe", "proj\\u202etxt.exe"},
        {"\u202A\u202B\u202C\u202D \u2066\u2067\u2068\u2069", "\\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069"},
        {"mark\u200E\u200F\u061C", "mark\\u200e\\u200f\\u061c"},
        // Line and paragraph separators would start a line of their own.
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"\u200D\u202F\u2065\u206A\u061B", "\u200D\u202F\u2065\u206A\u061B"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnicodeText::controlsEscaped(c.text), c.escaped) << c.text;
}
