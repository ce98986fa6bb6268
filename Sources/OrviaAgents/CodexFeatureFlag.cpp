#include "OrviaAgents/CodexFeatureFlag.hpp"

#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

// The parser is large; this is the one file that includes it.
#include <toml++/toml.h>

#include "OrviaAgents/HookFileError.hpp"
#include "OrviaAgents/TOMLPrecheck.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "OrviaFiles/FileText.hpp"

namespace orvia::CodexFeatureFlag {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

std::optional<toml::table> parsed(std::string_view text) {
    // The library misbehaves on some texts that are not TOML rather than
    // refusing them; those never reach it.
    if (!TOMLPrecheck::admits(text)) return std::nullopt;
    try {
        return toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

/// The text by lines, so the parser's positions (1-based lines, and columns
/// counted in code points) become byte offsets.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {
        // The parser skips a byte-order mark without counting it.
        starts_.push_back(text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') starts_.push_back(i + 1);
        const std::size_t firstEnd = text.find('\n');
        crlf_ = firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';
    }

    std::size_t start(std::size_t line) const { return starts_.at(line - 1); }
    /// Just past the line's line feed, or the end of the text.
    std::size_t end(std::size_t line) const { return line < starts_.size() ? starts_[line] : text_.size(); }

    std::size_t offset(const toml::source_position& position) const {
        std::size_t at = start(position.line);
        for (toml::source_index column = 1; column < position.column && at < text_.size(); ++column) {
            ++at;
            while (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
        }
        return at;
    }

    /// The byte at a position; 0 past the end.
    char at(const toml::source_position& position) const {
        const std::size_t index = offset(position);
        return index < text_.size() ? text_[index] : '\0';
    }

    /// The line end the text uses: "\r\n" where the user writes them, else "\n".
    std::string eol() const { return crlf_ ? "\r\n" : "\n"; }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
    bool crlf_ = false;
};

std::string replaced(std::string_view text, std::size_t from, std::size_t to, std::string_view with) {
    std::string out(text.substr(0, from));
    out += with;
    out += text.substr(to);
    return out;
}

std::string lineAfter(std::string_view text, const Lines& lines, std::size_t line, const std::string& content) {
    const std::size_t at = lines.end(line);
    const bool closed = at > 0 && text[at - 1] == '\n';
    return replaced(text, at, at, closed ? content + lines.eol() : lines.eol() + content);
}

std::string lineBefore(std::string_view text, const Lines& lines, std::size_t line, const std::string& content) {
    const std::size_t at = lines.start(line);
    return replaced(text, at, at, content + lines.eol());
}

/// A "[features]" table of its own at the end.
std::string appendedTable(std::string_view text, const Lines& lines) {
    const std::string eol = lines.eol();
    std::string out(text);
    if (!out.empty() && !out.ends_with('\n')) out += eol;
    return out + eol + "[features]" + eol + std::string(switchKey) + " = true" + eol;
}

/// Equal values, whatever the layout that wrote them; nan equals nan here.
bool sameValues(const toml::node& a, const toml::node& b) {
    if (a.type() != b.type()) return false;
    if (const auto* table = a.as_table()) {
        const auto& other = *b.as_table();
        if (table->size() != other.size()) return false;
        for (auto&& [key, value] : *table) {
            const toml::node* match = other.get(key.str());
            if (!match || !sameValues(value, *match)) return false;
        }
        return true;
    }
    if (const auto* array = a.as_array()) {
        const auto& other = *b.as_array();
        if (array->size() != other.size()) return false;
        for (std::size_t i = 0; i < array->size(); ++i)
            if (!sameValues(*array->get(i), *other.get(i))) return false;
        return true;
    }
    if (const auto* number = a.as_floating_point()) {
        const double x = number->get();
        const double y = b.as_floating_point()->get();
        return std::isnan(x) ? std::isnan(y) : x == y && std::signbit(x) == std::signbit(y);
    }
    return a.visit([&b](const auto& value) {
        using Value = std::remove_cvref_t<decltype(value)>;
        if constexpr (toml::is_table<Value> || toml::is_array<Value>) return false;
        else return value == *b.as<typename Value::value_type>();
    });
}

std::optional<bool> flag(const toml::node* node) {
    if (const auto* value = node ? node->as_boolean() : nullptr) return value->get();
    return std::nullopt;
}

/// What the user should add, and where, when no edit of ours holds.
std::string advice(const toml::node* features, const Lines& lines) {
    const std::string line = std::string(switchKey) + " = true";
    const auto* table = features ? features->as_table() : nullptr;
    if (features && !table) return "make features a table that holds the line " + line;
    if (table && table->is_inline()) return "add " + line + " inside the braces of features = { … }";
    if (table && lines.at(table->source().begin) != '[')
        return "add the line features." + line + " before its first table header";
    return "add the line " + line + " under its [features] header";
}

class Editor {
public:
    Editor(std::string_view text, const toml::table& original) : text_(text), lines_(text), original_(original) {
        const toml::node* node = original.get("features");
        features_ = node;
        table_ = node ? node->as_table() : nullptr;
    }

    Edit edit() const {
        if (features_ && !table_) return leftToUser();
        const toml::node* current = table_ ? table_->get(switchKey) : nullptr;
        const std::optional<bool> on = flag(current);
        const toml::key* olderKey = nullptr;
        const toml::node* older = nullptr;
        if (table_)
            for (auto&& [key, value] : *table_)
                if (key == olderSwitchKey) olderKey = &key, older = &value;
        const std::optional<bool> olderOn = flag(older);

        // Hooks run unless switched off, so "false" is the user's own decision.
        if (on == false) return keptOff(switchKey);
        if (!current && olderOn == false) return keptOff(olderSwitchKey);
        if (on == true) {
            if (olderOn != true) return unchanged(Outcome::alreadyOn);
            // The older line beside the current one only earns a warning on every start.
            return checked({withoutLines(*olderKey, *older)}, true).value_or(unchanged(Outcome::alreadyOn));
        }
        if (current) {
            if (!current->is_value()) return leftToUser();
            return checked({replacing(current->source(), "true")}, false).value_or(leftToUser());
        }
        if (olderOn == true) return checked({renamed(*olderKey)}, true).value_or(leftToUser());
        return checked(insertions(), false).value_or(leftToUser());
    }

private:
    Edit unchanged(Outcome outcome, std::string detail = {}) const {
        return {std::string(text_), outcome, std::move(detail)};
    }
    Edit keptOff(std::string_view key) const { return unchanged(Outcome::keptOff, std::string(key) + " = false"); }
    Edit leftToUser() const { return unchanged(Outcome::leftToUser, advice(features_, lines_)); }

    /// The first candidate that parses to the original's values with the
    /// switch on (and the older switch gone when `dropsOlder`).
    std::optional<Edit> checked(const std::vector<std::string>& candidates, bool dropsOlder) const {
        toml::table expected = original_;
        if (!expected.get_as<toml::table>("features")) expected.insert_or_assign("features", toml::table{});
        toml::table& features = *expected.get_as<toml::table>("features");
        if (dropsOlder) features.erase(olderSwitchKey);
        features.insert_or_assign(switchKey, true);
        for (const auto& candidate : candidates) {
            auto result = parsed(candidate);
            if (result && sameValues(*result, expected)) return Edit{candidate, Outcome::switchedOn};
        }
        return std::nullopt;
    }

    std::string replacing(const toml::source_region& region, std::string_view with) const {
        return replaced(text_, lines_.offset(region.begin), lines_.offset(region.end), with);
    }

    /// The older key, renamed where it stands: `codex_hooks = true` becomes
    /// `hooks = true`, in whatever form the line declares it.
    std::string renamed(const toml::key& key) const {
        const std::size_t from = lines_.offset(key.source().begin);
        const std::size_t to = lines_.offset(key.source().end);
        const std::size_t at = text_.substr(from, to - from).find(olderSwitchKey);
        // A key spelt with escapes stays; no candidate is then an empty text,
        // which never passes the check.
        if (at == std::string_view::npos) return {};
        return replaced(text_, from + at, from + at + olderSwitchKey.size(), switchKey);
    }

    std::string withoutLines(const toml::key& key, const toml::node& value) const {
        return replaced(text_, lines_.start(key.source().begin.line), lines_.end(value.source().end.line), "");
    }

    /// The switch as a line of its own: after the "[features]" header, or
    /// as a dotted key beside the dotted keys that declare the table, or in
    /// a table of its own at the end, which also suits a table that only
    /// its sub-tables' headers declared.
    std::vector<std::string> insertions() const {
        const std::string line = std::string(switchKey) + " = true";
        std::vector<std::string> candidates;
        if (table_ && !table_->is_inline()) {
            const toml::source_position start = table_->source().begin;
            if (lines_.at(start) == '[') candidates.push_back(lineAfter(text_, lines_, start.line, line));
            else candidates.push_back(lineBefore(text_, lines_, start.line, "features." + line));
        }
        candidates.push_back(appendedTable(text_, lines_));
        return candidates;
    }

    std::string_view text_;
    Lines lines_;
    const toml::table& original_;
    const toml::node* features_ = nullptr;
    const toml::table* table_ = nullptr;
};

} // namespace

Edit enabling(std::string_view toml) {
    const auto original = parsed(toml);
    if (!original) return {std::string(toml), Outcome::notTOML};
    return Editor(toml, *original).edit();
}

Edit enable(const std::filesystem::path& path) {
    // Only a missing file reads as empty; any other read failure throws, so
    // a file we cannot see is never replaced by a new one.
    std::optional<std::string> existing = FileText::readIfPresent(path);
    Edit edit = enabling(existing.value_or(""));
    if (edit.outcome == Outcome::notTOML) throw HookFileError::notTOML(path);
    if (edit.outcome != Outcome::switchedOn) return edit;
    if (existing) FileBackup::backUp(path);
    AtomicFile::write(path, edit.text);
    return edit;
}

} // namespace orvia::CodexFeatureFlag
