#include "OrviaDaemon/JournalLine.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace orvia {

namespace {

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
        for (std::size_t i = 0; i < text_.size(); ++i) {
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

std::optional<RunKey> runKey(Cursor& cursor) {
    std::optional<std::string_view> agent, session;
    if (!cursor.take('{') || cursor.plainString() != "agent" || !cursor.take(':') || !(agent = cursor.plainString()) ||
        !cursor.take(',') || cursor.plainString() != "session" || !cursor.take(':') ||
        !(session = cursor.plainString()) || !cursor.take('}'))
        return std::nullopt;
    return RunKey{AgentKind(std::string(*agent)), std::string(*session)};
}

} // namespace

std::optional<JournalEntry> JournalLine::decodeWrittenForm(std::string_view line) {
    Cursor cursor(line);
    if (!cursor.take('{')) return std::nullopt;
    JournalEntry entry;
    bool hasDate = false, hasKind = false;
    std::size_t next = 0;
    do {
        auto key = cursor.plainString();
        if (!key || !cursor.take(':')) return std::nullopt;
        while (next < keys.size() && keys[next] != *key) ++next;
        if (next == keys.size()) return std::nullopt; // unknown, repeated or out of order
        auto text = [&](std::optional<std::string>& field) {
            auto value = cursor.plainString();
            if (value) field = std::string(*value);
            return value.has_value();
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
        case 5: read = (entry.run = runKey(cursor)).has_value(); break;
        case 6: read = (entry.workingSeconds = cursor.number()).has_value(); break;
        }
        if (!read) return std::nullopt;
        ++next;
    } while (cursor.take(','));
    if (!cursor.take('}') || !cursor.atEnd() || !hasDate || !hasKind) return std::nullopt;
    return entry;
}

JournalEntry JournalLine::decode(std::string_view line) {
    if (auto entry = decodeWrittenForm(line)) return std::move(*entry);
    return OrviaJSON::decode<JournalEntry>(line);
}

} // namespace orvia
