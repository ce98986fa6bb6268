#include <gtest/gtest.h>

#include <limits>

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
    EXPECT_EQ(UnicodeText::capitalized("claude"), "Claude");
    EXPECT_EQ(UnicodeText::capitalized("my-AGENT two"), "My-agent Two");
    EXPECT_EQ(UnicodeText::capitalized(""), "");
}

TEST(UnicodeText, ReplacesInvalidBytes) {
    EXPECT_EQ(UnicodeText::validUTF8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(UnicodeText::characterCount("a\xff"), 2u);
}
