#include "OrviaCore/UnicodeText.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace orvia::UnicodeText {

namespace {

// Making a break iterator loads ICU's rules; each thread keeps its own.
icu::BreakIterator& characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return made;
    }();
    return *iterator;
}

// Byte offsets in `text` (valid UTF-8) where characters begin, and its end.
std::vector<std::size_t> boundaries(const std::string& text) {
    std::vector<std::size_t> offsets;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return {0, text.size()};
    auto& breaks = characterBreaks();
    breaks.setText(utext, status);
    for (int32_t at = breaks.first(); at != icu::BreakIterator::DONE; at = breaks.next())
        offsets.push_back(static_cast<std::size_t>(at));
    utext_close(utext);
    if (offsets.empty() || offsets.back() != text.size()) offsets.push_back(text.size());
    return offsets;
}

// ICU's break rules load on first use, which a short-lived program such as
// the hook pays in full. The cases below need no rules: a text of no more
// code points than asked for is never cut (a character holds at least one),
// and in ASCII without CR (which joins a following LF) every byte is a character.
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool eachByteIsACharacter(std::string_view text) {
    return isASCII(text) && text.find('\r') == std::string_view::npos;
}

std::size_t codePointCount(std::string_view valid) {
    return static_cast<std::size_t>(
        std::count_if(valid.begin(), valid.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

UChar32 codePointAt(std::string_view text, std::size_t& at) {
    UChar32 c;
    int32_t i = static_cast<int32_t>(at);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    at = static_cast<std::size_t>(i);
    return c;
}

} // namespace

std::string validUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = at;
        UChar32 c = codePointAt(text, at);
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(text.substr(start, at - start));
    }
    return out;
}

namespace {

constexpr UChar32 zeroWidthJoiner = 0x200D;
constexpr UChar32 blackFlag = 0x1F3F4;
constexpr UChar32 cancelTag = 0xE007F;

/// Characters that draw as a blank yet are no white space: the Braille
/// blank, the musical null notehead, and the letters a renderer may leave
/// out (the Hangul fillers).
bool drawsAsBlank(UChar32 c) {
    if (c == 0x2800 || c == 0x1D159) return true;
    return u_charType(c) == U_OTHER_LETTER && u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

/// Characters that show nothing of their own or reorder the text around
/// them: controls, format characters (bidirectional controls, zero-width
/// marks, tags), line and paragraph separators, which some terminals take for
/// a new line, every code point a renderer may leave out (fillers, variation
/// selectors, invisible operators) and every other blank that is no space.
bool showsNothing(UChar32 c) {
    if (c < 0xA0) return c < 0x20 || c >= 0x7F;
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_FORMAT_CHAR || type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
           u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || drawsAsBlank(c);
}

bool isPresentationSelector(UChar32 c) { return c == 0xFE0E || c == 0xFE0F; }

bool isPictographic(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC); }

/// Skin tones extend the emoji before them. Emoji properties load ICU data,
/// so only the supplementary emoji planes ask.
bool isEmojiModifier(UChar32 c) { return c >= 0x1F000 && u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER); }

/// For a black flag at `flagStart` whose tags begin at `at`: where the tags
/// end, when the whole is one of the recommended flags (England, Scotland,
/// Wales); `at` otherwise. Tags elsewhere could carry text no one sees.
std::size_t flagTagsEnd(std::string_view valid, std::size_t flagStart, std::size_t at) {
    std::size_t end = at;
    for (;;) {
        if (end >= valid.size()) return at;
        const UChar32 c = codePointAt(valid, end);
        if (c == cancelTag) break;
        if (c < 0xE0020 || c > 0xE007E) return at;
    }
    const std::string_view sequence = valid.substr(flagStart, end - flagStart);
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(icu::StringPiece(sequence.data(), static_cast<int32_t>(sequence.size())));
    return u_stringHasBinaryProperty(units.getBuffer(), units.length(), UCHAR_RGI_EMOJI_TAG_SEQUENCE) ? end : at;
}

} // namespace

std::string hiddenCharactersWritten(std::string_view text, const HiddenForm& form) {
    const std::string valid = validUTF8(text);
    std::string out;
    out.reserve(valid.size() + 8);
    // The code point before this one, and the last one that began a
    // character rather than extend an emoji (none after a hidden one).
    UChar32 previous = 0;
    UChar32 base = 0;
    std::size_t at = 0;
    while (at < valid.size()) {
        const std::size_t start = at;
        const UChar32 c = codePointAt(valid, at);
        if (c == blackFlag) {
            if (const std::size_t end = flagTagsEnd(valid, start, at); end != at) {
                out.append(valid, start, end - start);
                at = end;
                previous = cancelTag;
                base = c;
                continue;
            }
        }
        bool hidden = false;
        if (c == zeroWidthJoiner) {
            // Kept only between two emoji, where it builds one (a family, a rainbow flag).
            std::size_t next = at;
            hidden = base == 0 || at == valid.size() || !isPictographic(base) || !isPictographic(codePointAt(valid, next));
            base = 0;
        } else if (isPresentationSelector(c)) {
            hidden = !u_hasBinaryProperty(previous, UCHAR_EMOJI);
            if (hidden) base = 0;
        } else {
            hidden = showsNothing(c);
            if (hidden) base = 0;
            else if (!isEmojiModifier(c)) base = c;
        }
        previous = c;
        if (hidden) form(out, static_cast<char32_t>(c));
        else out.append(valid, start, at - start);
    }
    return out;
}

std::string controlsEscaped(std::string_view text) {
    // Most log lines and folder names are printable ASCII without a backslash: nothing to do.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }))
        return std::string(text);
    // A backslash of the text is doubled, so "\\u200b" typed out never reads
    // as an escaped U+200B. A backslash is one byte that no other UTF-8
    // sequence holds, so doubling it first changes nothing else.
    std::string doubled;
    doubled.reserve(text.size());
    for (char c : text) {
        if (c == '\\') doubled += '\\';
        doubled += c;
    }
    return hiddenCharactersWritten(doubled, [](std::string& out, char32_t c) {
        static constexpr char hex[] = "0123456789abcdef";
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Four digits as in JSON, eight above the Basic Multilingual Plane as in C.
            const int digits = c > 0xFFFF ? 8 : 4;
            out += digits == 8 ? "\\U" : "\\u";
            for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
        }
    });
}

namespace {

/// Marks that change only how the character before them is drawn:
/// variation selectors (an emoji's text or colour form among them), the
/// zero-width joiner and the keycap.
bool onlyChangesTheDrawing(UChar32 c) {
    return c == zeroWidthJoiner || c == 0x20E3 || u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR);
}

constexpr UChar32 regionalIndicatorA = 0x1F1E6;
constexpr UChar32 regionalIndicatorZ = 0x1F1FF;

/// Flags of two regional indicators drawn with another's picture, each with
/// the one it is folded into: territories shown with the flag of the country
/// or territory they belong to. These are the flags whose image, compared
/// pixel by pixel, is another's in Noto Color Emoji 2.042 or in Apple's,
/// Google's, Twitter's or Facebook's emoji images of Emoji 16.0; one without
/// a note is drawn so by all five. Flags that only come close, such as
/// Chad's and Romania's, are not among them.
constexpr std::pair<std::string_view, std::string_view> flagsDrawnAlike[] = {
    {"AC", "SH"}, // Ascension Island: St. Helena's (Apple)
    {"TA", "SH"}, // Tristan da Cunha: St. Helena's (Apple)
    {"BQ", "NL"}, // Caribbean Netherlands: the Netherlands' (Facebook)
    {"BV", "NO"}, // Bouvet Island: Norway's (Twitter's differs by a few pixels)
    {"SJ", "NO"}, // Svalbard & Jan Mayen: Norway's
    {"CP", "FR"}, // Clipperton Island: France's
    {"MF", "FR"}, // St. Martin: France's
    {"DG", "IO"}, // Diego Garcia: the British Indian Ocean Territory's
    {"EA", "ES"}, // Ceuta & Melilla: Spain's
    {"HM", "AU"}, // Heard & McDonald Islands: Australia's
    {"UM", "US"}, // U.S. Outlying Islands: the United States'
};

bool isRegionalIndicator(UChar32 c) { return c >= regionalIndicatorA && c <= regionalIndicatorZ; }

/// Each flag of two regional indicators, paired from the start of a run as
/// a renderer pairs them, as the flag whose picture it shares.
icu::UnicodeString flagsFolded(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    for (int32_t at = 0; at < text.length();) {
        const UChar32 first = text.char32At(at);
        const int32_t next = text.moveIndex32(at, 1);
        if (!isRegionalIndicator(first) || next >= text.length() || !isRegionalIndicator(text.char32At(next))) {
            out.append(first);
            at = next;
            continue;
        }
        const UChar32 second = text.char32At(next);
        const char code[] = {static_cast<char>('A' + first - regionalIndicatorA), static_cast<char>('A' + second - regionalIndicatorA)};
        const auto* alike = std::find_if(std::begin(flagsDrawnAlike), std::end(flagsDrawnAlike),
                                         [&](const auto& flag) { return flag.first == std::string_view(code, 2); });
        if (alike == std::end(flagsDrawnAlike)) {
            out.append(first).append(second);
        } else {
            out.append(static_cast<UChar32>(regionalIndicatorA + alike->second[0] - 'A'));
            out.append(static_cast<UChar32>(regionalIndicatorA + alike->second[1] - 'A'));
        }
        at = text.moveIndex32(next, 1);
    }
    return out;
}

/// Characters that draw as nothing or as a box and that the written-out
/// form leaves as they are: the object replacement character U+FFFC, the
/// replacement character U+FFFD (which invalid UTF-8 also becomes), private
/// use, and code points this ICU knows no character for (noncharacters, or
/// characters newer than its Unicode version).
bool drawsNothingOrABox(UChar32 c) {
    if (c == 0xFFFC || c == 0xFFFD) return true;
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR) && !showsNothing(c);
}

/// Without the marks that only change the drawing and the characters that
/// draw as nothing or a box, and each run of White_Space and other blanks as
/// one space, none at either end.
icu::UnicodeString spacingFolded(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    bool space = false;
    for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
        const UChar32 c = text.char32At(at);
        if (onlyChangesTheDrawing(c) || drawsNothingOrABox(c)) continue;
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || drawsAsBlank(c)) {
            space = !out.isEmpty();
            continue;
        }
        if (space) out.append(UChar32(' '));
        space = false;
        out.append(c);
    }
    return out;
}

constexpr UChar32 combiningDotAbove = 0x0307;
constexpr uint8_t markAbove = 230;

/// A combining dot above on i, j or another letter drawn with a dot of its
/// own (Soft_Dotted) takes the place of that dot, and on a dotless i or j
/// draws the dotted letter: so "i", "i\u0307" and "\u0131\u0307" read
/// alike. As in Unicode's case mappings, the dot belongs to the letter when
/// no other mark above stands between them; when another mark above follows
/// it, the dot stays, as a dot under that mark. `text` is in NFD.
icu::UnicodeString dotsAboveFolded(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    // Where in `out` the letter that a dot above would fold into stands; -1 for none.
    int32_t letter = -1;
    for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
        const UChar32 c = text.char32At(at);
        const uint8_t combining = u_getCombiningClass(c);
        if (c == combiningDotAbove && letter >= 0) {
            const UChar32 base = out.char32At(letter);
            if (base == 0x0131) out.setCharAt(letter, u'i');
            if (base == 0x0237) out.setCharAt(letter, u'j');
            letter = -1;
            bool moreAbove = false;
            for (int32_t next = text.moveIndex32(at, 1); next < text.length() && !moreAbove; next = text.moveIndex32(next, 1)) {
                const uint8_t nextCombining = u_getCombiningClass(text.char32At(next));
                if (nextCombining == 0) break;
                moreAbove = nextCombining == markAbove;
            }
            if (!moreAbove) continue;
        } else if (combining == 0) {
            const bool dotted = u_hasBinaryProperty(c, UCHAR_SOFT_DOTTED) || c == 0x0131 || c == 0x0237;
            letter = dotted ? out.length() : -1;
        } else if (combining == markAbove) {
            letter = -1;
        }
        out.append(c);
    }
    return out;
}

/// The one checker of the process: its skeletons only read it, which ICU
/// allows from any thread. Nothing when ICU's confusable data is missing.
const USpoofChecker* spoofChecker() {
    static const USpoofChecker* checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&status);
        if (U_FAILURE(status)) {
            uspoof_close(made);
            return static_cast<USpoofChecker*>(nullptr);
        }
        return made;
    }();
    return checker;
}

} // namespace

std::optional<std::string> lookalikeForm(std::string_view text) {
    const USpoofChecker* checker = spoofChecker();
    if (!checker) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    const std::string valid = validUTF8(text);
    icu::UnicodeString normalized =
        nfkc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size()))), status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString folded = spacingFolded(flagsFolded(normalized));
    std::string input;
    folded.toUTF8String(input);

    const int32_t length = static_cast<int32_t>(input.size());
    std::string skeleton(input.size() + 16, '\0');
    int32_t needed = uspoof_getSkeletonUTF8(checker, 0, input.data(), length, skeleton.data(),
                                            static_cast<int32_t>(skeleton.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        skeleton.assign(static_cast<std::size_t>(needed) + 1, '\0');
        needed = uspoof_getSkeletonUTF8(checker, 0, input.data(), length, skeleton.data(),
                                        static_cast<int32_t>(skeleton.size()), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    skeleton.resize(static_cast<std::size_t>(needed));
    // A few signs' skeletons hold spaces of their own.
    std::string form;
    spacingFolded(dotsAboveFolded(icu::UnicodeString::fromUTF8(skeleton))).toUTF8String(form);
    return form;
}

std::string prefixBytes(std::string_view text, std::size_t bytes) {
    std::string valid = validUTF8(text);
    if (valid.size() <= bytes) return valid;
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(valid[cut]) & 0xC0) == 0x80) --cut;
    valid.resize(cut);
    return valid;
}

std::size_t utf16Length(std::string_view text) {
    std::string valid = validUTF8(text);
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < valid.size()) units += codePointAt(valid, at) > 0xFFFF ? 2 : 1;
    return units;
}

std::string prefixUTF16(std::string_view text, std::size_t units) {
    std::string valid = validUTF8(text);
    auto offsets = boundaries(valid);
    std::size_t used = 0, at = 0, kept = 0;
    for (std::size_t index = 1; index < offsets.size(); ++index) {
        while (at < offsets[index]) used += codePointAt(valid, at) > 0xFFFF ? 2 : 1;
        if (used > units) break;
        kept = offsets[index];
    }
    valid.resize(kept);
    return valid;
}

std::size_t characterCount(std::string_view text) {
    if (text.empty()) return 0;
    if (eachByteIsACharacter(text)) return text.size();
    return boundaries(validUTF8(text)).size() - 1;
}

std::string prefix(std::string_view text, std::size_t count) {
    std::string valid = validUTF8(text);
    if (codePointCount(valid) <= count) return valid;
    if (eachByteIsACharacter(valid)) return valid.substr(0, count);
    auto offsets = boundaries(valid);
    // Compared without `count + 1`, which wraps for the largest counts.
    if (count >= offsets.size() - 1) return valid;
    return valid.substr(0, offsets[count]);
}

std::string suffix(std::string_view text, std::size_t count) {
    std::string valid = validUTF8(text);
    if (codePointCount(valid) <= count) return valid;
    if (eachByteIsACharacter(valid)) return valid.substr(valid.size() - count);
    auto offsets = boundaries(valid);
    if (count >= offsets.size() - 1) return valid;
    return valid.substr(offsets[offsets.size() - 1 - count]);
}

std::string trimmed(std::string_view text) {
    std::string valid = validUTF8(text);
    std::size_t begin = 0, end = valid.size();
    while (begin < end) {
        std::size_t next = begin;
        if (!u_hasBinaryProperty(codePointAt(valid, next), UCHAR_WHITE_SPACE)) break;
        begin = next;
    }
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(valid[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        if (!u_hasBinaryProperty(codePointAt(valid, probe), UCHAR_WHITE_SPACE)) break;
        end = start;
    }
    return valid.substr(begin, end - begin);
}

bool isBlank(std::string_view text) {
    return trimmed(text).empty();
}

std::string lowercased(std::string_view text) {
    // ASCII lowers to ASCII by the same rules; event names and most messages are ASCII.
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string capitalized(std::string_view text) {
    std::string valid = validUTF8(text);
    icu::UnicodeString out;
    bool wordStart = true;
    std::size_t at = 0;
    while (at < valid.size()) {
        UChar32 c = codePointAt(valid, at);
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            out.append(c);
            wordStart = true;
            continue;
        }
        out.append(wordStart ? u_totitle(c) : u_tolower(c));
        wordStart = false;
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

} // namespace orvia::UnicodeText
