#include <gtest/gtest.h>

#include "OrviaMenu/VisibleText.hpp"

namespace orvia {
namespace {

TEST(VisibleTextTest, WritesOutOnlyCharactersThatHideText) {
    const std::pair<const char*, const char*> cases[] = {
        {"ls -la\n\tcd /tmp", "ls -la\n\tcd /tmp"},
        {"rm \u202Efdp.exe", "rm \u27E8U+202E\u27E9fdp.exe"},
        {"a\u2066b\u2069c", "a\u27E8U+2066\u27E9b\u27E8U+2069\u27E9c"},
        {"zero\u200Bwidth", "zero\u27E8U+200B\u27E9width"},
        {"mark\u200E\u200F\u061C", "mark\u27E8U+200E\u27E9\u27E8U+200F\u27E9\u27E8U+061C\u27E9"},
        {"a\u2028b\u2029c", "a\u27E8U+2028\u27E9b\u27E8U+2029\u27E9c"},
        {"echo ok\rrm -rf ~", "echo ok\u27E8U+000D\u27E9rm -rf ~"},
        {"bell\x07\x7F", "bell\u27E8U+0007\u27E9\u27E8U+007F\u27E9"},
        {"caf\u00E9 \U0001F600 \u4E2D\u6587", "caf\u00E9 \U0001F600 \u4E2D\u6587"},
        {"tag \U000E0041", "tag \u27E8U+E0041\u27E9"},
        // Letters and selectors that draw nothing; an emoji's own joiner builds the emoji.
        {"rm \u3164 \u115F", "rm \u27E8U+3164\u27E9 \u27E8U+115F\u27E9"},
        {"a\uFE0F\u034F", "a\u27E8U+FE0F\u27E9\u27E8U+034F\u27E9"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F", "\U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(revealingHiddenCharacters(QString::fromUtf8(input)).toStdString(), expected) << input;
}

} // namespace
} // namespace orvia
