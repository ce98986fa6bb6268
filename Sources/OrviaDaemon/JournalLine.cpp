#include "OrviaDaemon/JournalLine.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orvia {

namespace {

/// Equality of short texts without a call into the library.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

/// Whether any of the eight bytes in `word` is a quote, a backslash, a
/// control character or beyond ASCII: the bytes a plain text ends at or
/// cannot hold.
bool holdsSpecial(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    auto holdsZero = [&](uint64_t value) { return (value - ones) & ~value & highs; };
    const uint64_t belowSpace = (word - ones * 0x20) & ~word & highs;
    return belowSpace | holdsZero(word ^ (ones * '"')) | holdsZero(word ^ (ones * '\\')) | (word & highs);
}

/// Reads the written form from the front of a line; every step fails
/// (returns false or nothing) on anything else.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool take(char expected) {
        if (text_.empty() || text_.front() != expected) return false;
        text_.remove_prefix(1);
        return true;
    }

    bool atEnd() const { return text_.empty(); }

    /// A quoted text of printable ASCII without escapes: the general decoder
    /// reads anything else (escapes, other characters, invalid bytes).
    std::optional<std::string_view> plainString() {
        if (!take('"')) return std::nullopt;
        // Eight bytes at a time up to the first byte that needs a look,
        // then one at a time: the costliest step of a report.
        std::size_t i = 0;
        for (; i + 8 <= text_.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, text_.data() + i, 8);
            if (holdsSpecial(word)) break;
        }
        for (; i < text_.size(); ++i) {
            const auto c = static_cast<unsigned char>(text_[i]);
            if (c == '"') {
                auto value = text_.substr(0, i);
                text_.remove_prefix(i + 1);
                return value;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80) return std::nullopt;
        }
        return std::nullopt;
    }

    /// The next quoted text when it is exactly `expected`.
    bool takeString(std::string_view expected) {
        if (text_.size() < expected.size() + 2 || text_[0] != '"' || text_[expected.size() + 1] != '"' ||
            !sameText(text_.substr(1, expected.size()), expected))
            return false;
        text_.remove_prefix(expected.size() + 2);
        return true;
    }

    /// A number as JSON writes it, without a sign (working time is never
    /// negative): digits, an optional fraction and an optional exponent.
    std::optional<double> number() {
        std::size_t end = 0;
        auto digits = [&] {
            std::size_t start = end;
            while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
            return end > start;
        };
        // No leading zeros, as in JSON.
        if (!digits() || (text_[0] == '0' && end > 1)) return std::nullopt;
        if (end < text_.size() && text_[end] == '.') {
            ++end;
            if (!digits()) return std::nullopt;
        }
        if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
            ++end;
            if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
            if (!digits()) return std::nullopt;
        }
        double value = 0;
        auto [stop, error] = std::from_chars(text_.data(), text_.data() + end, value);
        if (error != std::errc{} || stop != text_.data() + end || !std::isfinite(value)) return std::nullopt;
        text_.remove_prefix(end);
        return value;
    }

private:
    std::string_view text_;
};

/// The keys in the order the encoder writes them.
constexpr std::array<std::string_view, 7> keys{"cwd", "date", "detail", "kind", "reason", "run", "workingSeconds"};

/// Reads a run key into `run`, reusing its texts' room.
bool runKey(Cursor& cursor, std::optional<RunKey>& run) {
    std::optional<std::string_view> agent, session;
    if (!cursor.take('{') || !cursor.takeString("agent") || !cursor.take(':') || !(agent = cursor.plainString()) ||
        !cursor.take(',') || !cursor.takeString("session") || !cursor.take(':') ||
        !(session = cursor.plainString()) || !cursor.take('}'))
        return false;
    if (!run) run.emplace();
    run->agent.rawValue.assign(*agent);
    run->session.assign(*session);
    return true;
}

} // namespace

std::optional<JournalEntry> JournalLine::decodeWrittenForm(std::string_view line) {
    JournalEntry entry;
    if (!readWrittenForm(line, entry)) return std::nullopt;
    return entry;
}

bool JournalLine::readWrittenForm(std::string_view line, JournalEntry& entry) {
    Cursor cursor(line);
    if (!cursor.take('{')) return false;
    bool hasDate = false, hasKind = false;
    // Which optional fields the line holds; the others are cleared at the end.
    std::array<bool, keys.size()> seen{};
    std::size_t next = 0;
    do {
        auto key = cursor.plainString();
        if (!key || !cursor.take(':')) return false;
        while (next < keys.size() && !sameText(keys[next], *key)) ++next;
        if (next == keys.size()) return false; // unknown, repeated or out of order
        auto text = [&](std::optional<std::string>& field) {
            auto value = cursor.plainString();
            if (!value) return false;
            if (field)
                field->assign(*value);
            else
                field.emplace(*value);
            return true;
        };
        bool read = false;
        switch (next) {
        case 0: read = text(entry.cwd); break;
        case 1:
            if (auto value = cursor.plainString())
                if (auto date = parseISODate(*value)) {
                    entry.date = *date;
                    read = hasDate = true;
                }
            break;
        case 2: read = text(entry.detail); break;
        case 3:
            if (auto value = cursor.plainString())
                if (auto kind = enumFromRawValue<JournalEntry::Kind>(*value)) {
                    entry.kind = *kind;
                    read = hasKind = true;
                }
            break;
        case 4: read = text(entry.reason); break;
        case 5: read = runKey(cursor, entry.run); break;
        case 6: read = (entry.workingSeconds = cursor.number()).has_value(); break;
        }
        if (!read) return false;
        seen[next] = true;
        ++next;
    } while (cursor.take(','));
    if (!cursor.take('}') || !cursor.atEnd() || !hasDate || !hasKind) return false;
    if (!seen[0]) entry.cwd.reset();
    if (!seen[2]) entry.detail.reset();
    if (!seen[4]) entry.reason.reset();
    if (!seen[5]) entry.run.reset();
    if (!seen[6]) entry.workingSeconds.reset();
    return true;
}

JournalEntry JournalLine::decode(std::string_view line) {
    JournalEntry entry;
    read(line, entry);
    return entry;
}

void JournalLine::read(std::string_view line, JournalEntry& entry) {
    if (!readWrittenForm(line, entry)) entry = OrviaJSON::decode<JournalEntry>(line);
}

} // namespace orvia
