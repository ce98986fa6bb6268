#pragma once

// Text helpers that count what a reader sees: a "character" is one extended
// grapheme cluster, so an emoji with its modifiers or a letter with its
// accents is never cut apart. Texts are UTF-8 throughout.

#include <cstddef>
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

/// The text with its control characters (U+0000–U+001F, U+007F–U+009F),
/// bidirectional controls and marks (U+202A–U+202E, U+2066–U+2069, U+200E,
/// U+200F, U+061C) and line and paragraph separators (U+2028, U+2029)
/// written out: \n, \r
/// and \t as those two characters, the others as \u001b, \u202e and the
/// like. Outside text written to a log or a terminal goes through it, so it
/// can neither start a line of its own, steer the terminal nor reorder the
/// line. Invalid
/// UTF-8 becomes U+FFFD; all other text stays as it is.
std::string controlsEscaped(std::string_view text);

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
