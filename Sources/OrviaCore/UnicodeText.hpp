#pragma once

// Text helpers that count what a reader sees: a "character" is one extended
// grapheme cluster, so an emoji with its modifiers or a letter with its
// accents is never cut apart. Texts are UTF-8 throughout.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvia::UnicodeText {

/// The number of characters (grapheme clusters).
std::size_t characterCount(std::string_view text);

/// The first `count` characters, or the whole text when it is shorter.
std::string prefix(std::string_view text, std::size_t count);

/// The last `count` characters, or the whole text when it is shorter.
std::string suffix(std::string_view text, std::size_t count);

/// Without leading and trailing Unicode White_Space.
std::string trimmed(std::string_view text);

/// Lower case by Unicode's locale-independent rules.
std::string lowercased(std::string_view text);

/// Each word's first letter in title case and its other letters in lower
/// case, words being separated by White_Space ("claude" gives "Claude").
std::string capitalized(std::string_view text);

/// True when the text is empty or holds only White_Space.
bool isBlank(std::string_view text);

/// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string validUTF8(std::string_view text);

/// Writes a character that shows nothing, or reorders its line, in a form
/// a reader can see.
using HiddenForm = std::function<void(std::string& out, char32_t character)>;

/// The text with every character that shows nothing of its own or reorders
/// the text around it handed to `form`: controls, format characters
/// (bidirectional controls, zero-width marks, tags), line and paragraph
/// separators, every default-ignorable code point (fillers, variation
/// selectors) and the other blanks that are no space (the Braille blank
/// U+2800, the null notehead U+1D159). An emoji's own joiner and
/// presentation selectors, and the tags of a recommended flag, stay inside
/// the emoji they build. Invalid UTF-8 becomes U+FFFD; all other text stays
/// as it is.
std::string hiddenCharactersWritten(std::string_view text, const HiddenForm& form);

/// The text with its hidden characters (as `hiddenCharactersWritten` finds
/// them) written out: \n, \r and \t as those two characters, the others as
/// \u001b, \u202e, \U000e0041 and the like, and each backslash of the text
/// doubled, so an escape is never mistaken for text typed to look like one.
/// Outside text written to a log, a terminal or a phone goes through it, so
/// it can neither start a line of its own, steer the terminal, reorder the
/// line nor hide a part of it.
std::string controlsEscaped(std::string_view text);

/// The form two texts share when a reader cannot tell them apart: the text
/// in Unicode's compatibility composition (NFKC), each flag drawn with
/// another's picture (St. Martin's is France's, the U.S. Outlying Islands'
/// the United States') as that one, without the marks that only change how
/// a character is drawn (variation selectors, the zero-width joiner, the
/// keycap) and the characters that draw as nothing or a box yet are not
/// written out (U+FFFC, U+FFFD, private use, unassigned code points), each
/// run of White_Space and of blanks that are no space (U+2800, the Hangul
/// fillers) made one space and none left at either end, then reduced to its
/// confusable skeleton (Unicode's security mechanisms, UTS #39), with a
/// combining dot above on i or j (dotted or dotless) taken as the letter's
/// own dot, and folded the same way. So "a b", "a\u00A0b " and "a\u2800b"
/// give one form, as do "café" precomposed and with a combining accent,
/// "Delete" with a Latin and with a Cyrillic "e", "✅ Yes" with and without
/// U+FE0F, "this", "thi\u0307s" and "th\u0131\u0307s", and 🇺🇸 and 🇺🇲.
/// Skin tones and tags stay: they change what is drawn. Nothing when ICU
/// cannot make the skeleton.
std::optional<std::string> lookalikeForm(std::string_view text);

/// The longest prefix of whole code points that fits in `bytes` bytes of
/// UTF-8 (invalid sequences replaced first).
std::string prefixBytes(std::string_view text, std::size_t bytes);

/// The number of UTF-16 code units of the text, the unit some services
/// count their length limits in.
std::size_t utf16Length(std::string_view text);

/// The longest prefix of whole characters whose UTF-16 form has at most
/// `units` code units.
std::string prefixUTF16(std::string_view text, std::size_t units);

} // namespace orvia::UnicodeText
