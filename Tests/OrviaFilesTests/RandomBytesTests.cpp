/*
 * Checks that randomCharacters draws evenly from the given alphabet and refuses an empty alphabet
 * or one longer than 256 characters, and that randomBytes, randomHex and randomCharacters return
 * the length asked for.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "OrviaFiles/RandomBytes.hpp"
#include "OrviaFiles/RandomHex.hpp"

namespace orvia {
namespace {

TEST(RandomCharacters, DrawOnlyFromTheAlphabetAndFavourNoCharacter) {
    // 256 is not a multiple of 33: a plain remainder would make the first 25
    // characters about 14 % likelier than the others.
    const std::string alphabet = "abcdefghijkmnopqrstuvwxyz23456789";
    const std::size_t draws = 66'000;
    std::string text = randomCharacters(draws, alphabet);
    ASSERT_EQ(text.size(), draws);
    std::map<char, std::size_t> counts;
    for (char c : text) ++counts[c];
    ASSERT_EQ(counts.size(), alphabet.size());
    const double expected = double(draws) / double(alphabet.size()); // 2000, spread about 44
    for (const auto& [character, count] : counts) {
        // Bounds of ten percent, 200 either side of 2000, lie far outside the spread of about 44
        // yet well inside the 14 % bias a remainder would cause.
        EXPECT_GT(count, expected * 0.9) << character;
        EXPECT_LT(count, expected * 1.1) << character;
    }
}

TEST(RandomCharacters, RefuseAnUnusableAlphabetAndGiveFreshValues) {
    EXPECT_THROW(randomCharacters(3, ""), std::invalid_argument);
    EXPECT_THROW(randomCharacters(3, std::string(257, 'a')), std::invalid_argument);
    EXPECT_EQ(randomCharacters(0, "ab"), "");
    EXPECT_EQ(randomBytes(16).size(), 16u);
    // Two 32-character texts over two letters match by chance only once in 2^32 tries.
    EXPECT_NE(randomCharacters(32, "ab"), randomCharacters(32, "ab"));
    EXPECT_EQ(randomHex(7).size(), 7u);
}

} // namespace
} // namespace orvia
