#include "OrviaAgents/CodexFeatureFlag.hpp"

#include <optional>
#include <vector>

#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaCore/JoinedText.hpp"

namespace orvia::CodexFeatureFlag {

namespace {

// Blanks around a line; a carriage return counts, so a file with Windows
// line ends is still understood.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    return line;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// "[features]", also with blanks inside the brackets or a comment after
// them: Codex refuses a file that defines the table twice, so every form of
// the header must be found.
bool isFeaturesHeader(std::string_view line) {
    if (!line.starts_with('[') || line.starts_with("[[")) return false;
    std::size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = trimmed(line.substr(close + 1));
    return trimmed(line.substr(1, close - 1)) == "features" && (rest.empty() || rest.starts_with('#'));
}

// The value of exactly `key` (blanks, then "="; a bare key has the empty
// value), or nothing for any other line: for the key "hooks" that leaves
// out "hooks_timeout = 5" and "codex_hooks = true".
std::optional<std::string_view> switchValue(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) return std::nullopt;
    std::string_view rest = line.substr(key.size());
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.starts_with('#')) return std::string_view();
    if (!rest.starts_with('=')) return std::nullopt;
    return trimmed(rest.substr(1));
}

} // namespace

Edit enabling(std::string_view toml, std::string_view key) {
    const std::string switchLine = std::string(key) + " = true";
    std::vector<std::string> lines = splitLines(toml);
    bool inFeatures = false;
    std::optional<std::size_t> header;

    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = trimmed(lines[i]);
        if (line.starts_with('[')) {
            inFeatures = isFeaturesHeader(line);
            if (inFeatures) header = i;
            continue;
        }
        if (!inFeatures) continue;
        auto value = switchValue(line, key);
        if (!value) continue;
        if (value->starts_with("true")) return {std::string(toml), Outcome::alreadyOn};
        // Hooks are on unless switched off, so "false" is the user's own decision.
        if (value->starts_with("false")) return {std::string(toml), Outcome::keptOff};
        lines[i] = switchLine;
        return {joined(lines, "\n"), Outcome::switchedOn};
    }

    if (header) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*header) + 1, switchLine);
        return {joined(lines, "\n"), Outcome::switchedOn};
    }

    std::string text(toml);
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += "\n[features]\n";
    text += switchLine;
    text += '\n';
    return {std::move(text), Outcome::switchedOn};
}

Outcome enable(const std::filesystem::path& path) {
    // Only a missing file reads as empty; any other read failure throws, so
    // a file we cannot see is never replaced by a new one.
    std::optional<std::string> existing = FileText::readIfPresent(path);
    Edit edit = enabling(existing.value_or(""));
    if (edit.outcome != Outcome::switchedOn) return edit.outcome;
    if (existing) FileBackup::backUp(path);
    AtomicFile::write(path, edit.text);
    return edit.outcome;
}

} // namespace orvia::CodexFeatureFlag
