#include "OrviaCore/UnicodeText.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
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

/// The embeddings, overrides, isolates and marks that reorder what follows
/// them on a terminal that honours them, and the line and paragraph
/// separators, which some terminals and viewers take for a new line.
bool isBidiControl(UChar32 c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C ||
           c == 0x2028 || c == 0x2029;
}

} // namespace

std::string controlsEscaped(std::string_view text) {
    // Most log lines and folder names are printable ASCII: nothing to do.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return std::string(text);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        const UChar32 c = codePointAt(text, at);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isBidiControl(c)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    return out;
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
