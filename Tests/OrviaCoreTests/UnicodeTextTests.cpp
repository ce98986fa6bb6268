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

TEST(UnicodeText, EscapesControlAndBidirectionalCharacters) {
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
        // A backslash is doubled, so text typed to look like an escape never
        // reads as one: a folder named \u200b and one holding U+200B differ.
        {"C:\\n is not a line feed", "C:\\\\n is not a line feed"},
        {"\\u200b", "\\\\u200b"},
        {"\u200B", "\\u200b"},
        {"\\\u202E\\", "\\\\\\u202e\\\\"},
        // Letters of every script, marks and emoji stay as they are.
        {"caf\u00e9 e\u0301 \u65e5\u672c \U0001F600 \u00a0", "caf\u00e9 e\u0301 \u65e5\u672c \U0001F600 \u00a0"},
        {"bad\xff\xc3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Bidirectional controls would reorder the rest of the line; their
        // neighbours are ordinary text.
        {"proj\u202Etxt.exe", "proj\\u202etxt.exe"},
        {"\u202A\u202B\u202C\u202D \u2066\u2067\u2068\u2069", "\\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069"},
        {"mark\u200E\u200F\u061C", "mark\\u200e\\u200f\\u061c"},
        // Line and paragraph separators would start a line of their own.
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"\u202F\u061B", "\u202F\u061B"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnicodeText::controlsEscaped(c.text), c.escaped) << c.text;
}

// Each character would show nothing on a terminal, hide the text around it
// or join it to its neighbour unseen.
TEST(UnicodeText, EscapesEveryCharacterThatShowsNothing) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const std::string smile = "\U0001F600";
    const std::vector<Case> cases{
        // Zero-width space, non-joiner and joiner, word joiner and invisible operators.
        {"a\u200Bb\u200Cc\u200Dd", "a\\u200bb\\u200cc\\u200dd"},
        {"\u2060\u2061\u2062\u2063\u2064", "\\u2060\\u2061\\u2062\\u2063\\u2064"},
        {"bom\uFEFF soft\u00ADhyphen mongolian\u180E", "bom\\ufeff soft\\u00adhyphen mongolian\\u180e"},
        {"\u206A\u206B\u206C\u206D\u206E\u206F", "\\u206a\\u206b\\u206c\\u206d\\u206e\\u206f"},
        {"\uFFF9\uFFFA\uFFFB", "\\ufff9\\ufffa\\ufffb"},
        // Tags spell out text no one sees; the block's first code point is unassigned.
        {"run\U000E0001\U000E0068\U000E0069\U000E007F", "run\\U000e0001\\U000e0068\\U000e0069\\U000e007f"},
        {"\U000E0000\U000E0020\U000E007E", "\\U000e0000\\U000e0020\\U000e007e"},
        // Fillers and vowels that are letters or marks yet draw nothing.
        {"\u115F\u1160\u3164\uFFA0", "\\u115f\\u1160\\u3164\\uffa0"},
        // Blanks that are no space: the Braille blank and the null notehead.
        {"README.md\u2800\u2800 wants", "README.md\\u2800\\u2800 wants"},
        {"a\U0001D159b", "a\\U0001d159b"},
        {"\u17B4\u17B5 a\u034Fb", "\\u17b4\\u17b5 a\\u034fb"},
        // Other format characters: musical beams, shorthand controls, Arabic letter mark.
        {"\U0001D173\U0001BCA0\u061C", "\\U0001d173\\U0001bca0\\u061c"},
        // Variation selectors that select nothing, and code points kept ignorable for later use.
        {"a\uFE0F b\uFE0E c\uFE00 d\U000E0100 e\u180B", "a\\ufe0f b\\ufe0e c\\ufe00 d\\U000e0100 e\\u180b"},
        {"\u2065\uFFF0\U000E0FFF", "\\u2065\\ufff0\\U000e0fff"},
        // A joiner or selector that does not sit inside an emoji of its own.
        {smile + "\u200Da", smile + "\\u200da"},
        {"a\u200D" + smile, "a\\u200d" + smile},
        {smile + "\u200D", smile + "\\u200d"},
        {smile + "\u200D\u200D" + smile, smile + "\\u200d\\u200d" + smile},
        {"\u2764\uFE0F\uFE0F", "\u2764\uFE0F\\ufe0f"},
        {smile + "\u200B\u200D" + smile, smile + "\\u200b\\u200d" + smile},
        // Tags after a black flag that make no flag, or lack their end.
        {"\U0001F3F4\U000E0078\U000E0078\U000E007F", "\U0001F3F4\\U000e0078\\U000e0078\\U000e007f"},
        {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067",
         "\U0001F3F4\\U000e0067\\U000e0062\\U000e0065\\U000e006e\\U000e0067"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnicodeText::controlsEscaped(c.text), c.escaped) << c.text;
}

TEST(UnicodeText, KeepsEmojiSequencesAndOrdinaryTextWhole) {
    const std::string england = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";
    const std::string texts[] = {
        "\U0001F468\u200D\U0001F469\u200D\U0001F467",             // family
        "\U0001F469\u200D\u2764\uFE0F\u200D\U0001F468",           // couple with heart
        "\U0001F3F3\uFE0F\u200D\U0001F308",                        // rainbow flag
        "\U0001F469\U0001F3FD\u200D\U0001F4BB",                    // technologist with a skin tone
        "\U0001F3F4\u200D\u2620\uFE0F",                            // pirate flag
        "\u2764\uFE0F \u263A\uFE0E 1\uFE0F\u20E3 #\uFE0F\u20E3", // presentation selectors, keycaps
        "\U0001F1EC\U0001F1E7",                                      // a flag of two regional indicators
        england,
        "go " + england + "\U0001F468\u200D\U0001F469\u200D\U0001F467!",
        // Accents, CJK, Arabic, Hebrew and Hangul syllables; spaces that show as spaces.
        "caf\u00E9 e\u0301 \u00C5ngstr\u00F6m",
        "\u65E5\u672C\u8A9E \u4E2D\u6587\u3000\u30AB\u30BF\u30AB\u30CA",
        "\u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD",
        "\uD55C\uAD6D\uC5B4 \u1100\u1161",
        "a\u00A0b\u202Fc\u2003d",
    };
    for (const auto& text : texts) EXPECT_EQ(UnicodeText::controlsEscaped(text), text) << text;
}

// Texts a person cannot tell apart share one form; texts that read
// differently keep their own.
TEST(UnicodeText, LookalikeFormIsSharedOnlyByTextsThatReadAlike) {
    const std::string thumb = "\U0001F44D";
    const std::string check = "\u2705";
    const std::string rainbow = "\U0001F3F3\uFE0F\u200D\U0001F308";
    // Regional indicators by their letters: "US" gives the flag of the United States.
    const auto flag = [](std::string_view letters) {
        std::string text;
        for (char letter : letters) {
            const char32_t c = U'\U0001F1E6' + static_cast<char32_t>(letter - 'A');
            text += {'\xF0', '\x9F', static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string one;
        std::string other;
        bool alike;
    };
    const Case cases[] = {
        {"white space folded", "Keep the data", " Keep\u00A0 the\u2002data\n", true},
        {"a precomposed and a combining accent", "caf\u00E9", "cafe\u0301", true},
        {"a compatibility ligature", "\uFB01le", "file", true},
        {"a Cyrillic letter", "Delete", "D\u0435lete", true},
        {"a trailing Braille blank", "Keep the data", "Keep the data\u2800", true},
        {"a Braille blank for a space", "Keep the data", "Keep the\u2800data", true},
        {"Hangul fillers for spaces", "Keep the data", "Keep\u3164the\u115Fdata\uFFA0\u1160", true},
        {"a colour selector after an emoji", check + " Yes", check + "\uFE0F Yes", true},
        {"a text selector after an emoji", check, check + "\uFE0E", true},
        {"a selector after a thumb", thumb, thumb + "\uFE0F", true},
        {"a joiner between two thumbs", thumb + thumb, thumb + "\u200D" + thumb, true},
        {"a rainbow flag without its selector", rainbow, "\U0001F3F3\u200D\U0001F308", true},
        {"a keycap with and without its selector", "1\uFE0F\u20E3", "1\u20E3", true},
        {"a keycap and its digit", "1\uFE0F\u20E3", "1", true},
        // A dot above on i or j, dotted or dotless, draws the letter's own dot.
        {"a dot above on an i", "Keep this", "Keep thi\u0307s", true},
        {"a dot above on a dotless i", "Keep this", "Keep th\u0131\u0307s", true},
        {"a dot above on a dotless j", "Keep jobs", "Keep \u0237\u0307obs", true},
        {"a dot above on an i and on a dotless i", "Keep thi\u0307s", "Keep th\u0131\u0307s", true},
        {"a dot above on an i with a dot below", "Keep thi\u0323s", "Keep thi\u0323\u0307s", true},
        {"a dotless j", "Keep jobs", "Keep \u0237obs", false},
        {"a dot above under an acute", "\u00ED", "i\u0307\u0301", false},
        {"a dot above under an acute on a dotless i", "i\u0307\u0301", "\u0131\u0307\u0301", true},
        {"two dots above", "Keep this", "Keep thi\u0307\u0307s", false},
        // Characters that draw as nothing or as a box, and invalid UTF-8, which becomes U+FFFD.
        {"a trailing object replacement character", "Keep the data", "Keep the data\uFFFC", true},
        {"an object replacement character inside a word", "Keep the data", "Keep the da\uFFFCta", true},
        {"a replacement character", "Keep the data", "Keep the\uFFFD data", true},
        {"invalid UTF-8", "Keep the data", "Keep the data\xFF", true},
        {"a private use character", "Keep the data", "Keep the data\uE000", true},
        {"a noncharacter", "Keep the data", "Keep the data\uFFFF", true},
        {"an unassigned code point", "Keep the data", "Keep the data\u0378", true},
        // Flags drawn with one picture.
        {"the U.S. Outlying Islands' flag", flag("US"), flag("UM"), true},
        {"Svalbard's flag", flag("NO"), flag("SJ"), true},
        {"Bouvet Island's flag", flag("NO"), flag("BV"), true},
        {"St. Martin's flag", "Go to " + flag("FR"), "Go to " + flag("MF"), true},
        {"St. Helena's flag and Ascension's", flag("SH"), flag("AC"), true},
        {"two flags drawn alike", flag("AC") + flag("UM"), flag("TA") + flag("US"), true},
        {"different flags", flag("NO"), flag("SE"), false},
        {"flags that come close", flag("TD"), flag("RO"), false},
        // Regional indicators pair from the start: Guam's flag and a letter.
        {"a flag and a letter after it", flag("GUM"), flag("GUS"), false},
        {"different words", "Yes", "No", false},
        {"different digits", "1", "2", false},
        {"different emoji", thumb, "\U0001F44E", false},
        {"a skin tone", thumb, thumb + "\U0001F3FD", false},
        {"a zero-width space", "Yes", "Ye\u200Bs", false},
        {"letters that differ in case", "Keep", "keep", false},
        {"a space more inside a word", "Keep the data", "Keep the da ta", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto one = UnicodeText::lookalikeForm(c.one);
        const auto other = UnicodeText::lookalikeForm(c.other);
        ASSERT_TRUE(one && other);
        EXPECT_EQ(*one == *other, c.alike) << *one << " | " << *other;
    }
}
