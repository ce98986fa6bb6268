/*
 * Parses apt's configuration syntax just far enough to tell whether a file sets a given key.
 * `inReadingOrder` lists the accepted files of the parts folder, sorted, and then the main file.
 * `setsKey` strips comments, then splits the text into statements at ';', '{' and '}' outside
 * quotes. It tracks nested scopes to build each statement's full key, and also counts a #clear of
 * the key, or of a key above it, as setting it.
 */
#include "OrviaHelper/AptConfigFiles.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

namespace orvia::AptConfigFiles {

namespace fs = std::filesystem;

namespace {

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

/// apt skips editor and package manager leftovers ("x.dpkg-old", "x~", ".x").
bool acceptedName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.back() == '.') return false;
    for (char c : name)
        if (!isAsciiAlnum(c) && c != '_' && c != '-' && c != ':' && c != '.') return false;
    // The character loop above rejects "x~". With a dot, only the text after the last dot counts:
    // "20auto-upgrades" and "50x.conf" pass, while "x.dpkg-old" and "x.conf.bak" fail.
    const auto dot = name.rfind('.');
    return dot == std::string::npos || name.substr(dot + 1) == "conf";
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    // Uses the error_code overload, so an entry that vanished or cannot be inspected counts as not
    // a regular file instead of throwing. It follows links, so a link to a regular file is
    // accepted.
    return fs::is_regular_file(path, error);
}

// Only ASCII letters are folded, so "APT::Periodic" matches "apt::periodic".
bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string_view unquoted(std::string_view word) {
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') return word.substr(1, word.size() - 2);
    return word;
}

/// A statement's tag, up to the first blank outside quotes, without its
/// quotes (so `A"1"` is the tag A1, not A with a value); and the rest.
std::pair<std::string, std::string_view> splitTag(std::string_view words) {
    std::string tag;
    bool quoted = false;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const char c = words[i];
        if (c == '"') quoted = !quoted;
        else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) break;
        else tag += c;
    }
    // For `APT::X "1"`, the tag is "APT::X" and the rest is `"1"`.
    return {tag, trimmed(words.substr(i))};
}

/// The text without its comments; quoted text is kept as it is, and so are
/// the directives "#clear" and "#include".
std::string withoutComments(std::string_view text) {
    std::string kept;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        // A newline always ends quoting, so an unmatched quote cannot hide the comments of the
        // lines after it.
        if (c == '\n') quoted = false;
        if (!quoted) {
            const auto rest = text.substr(i);
            if (rest.starts_with("/*")) {
                const auto end = text.find("*/", i + 2);
                // An unterminated block comment drops the rest of the text.
                if (end == std::string_view::npos) break;
                i = end + 1;
                // The block comment becomes a space, so the words on either side of it stay apart.
                kept += ' ';
                continue;
            }
            if (rest.starts_with("//") || (c == '#' && !rest.starts_with("#clear") && !rest.starts_with("#include"))) {
                // The newline itself is kept, and the loop's increment steps past it.
                i = text.find('\n', i);
                if (i == std::string_view::npos) break;
                kept += '\n';
                continue;
            }
        }
        kept += c;
    }
    return kept;
}

/// Whether `cleared` is `key` or a key above it.
bool clears(std::string_view cleared, std::string_view key) {
    // For example, "APT::Periodic" clears "apt::periodic::Unattended-Upgrade". "APT::Per" does not
    // clear "APT::Periodic", because the two characters after it must be "::" and something must
    // follow them.
    return sameKey(cleared, key) ||
           (key.size() > cleared.size() + 2 && sameKey(key.substr(0, cleared.size()), cleared) &&
            key.substr(cleared.size(), 2) == "::");
}

} // namespace

std::vector<fs::path> inReadingOrder(const fs::path& parts, const fs::path& main) {
    std::vector<fs::path> files;
    std::error_code error;
    // A missing or unreadable parts folder, or an error partway through, ends the listing with
    // what was found so far.
    for (fs::directory_iterator entry(parts, error), end; !error && entry != end; entry.increment(error))
        if (acceptedName(entry->path().filename().string()) && isRegularFile(entry->path())) files.push_back(entry->path());
    std::sort(files.begin(), files.end());
    // The main file comes after every part, so its settings are read last.
    if (isRegularFile(main)) files.push_back(main);
    return files;
}

bool setsKey(std::string_view text, std::string_view key) {
    const std::string clean = withoutComments(text);
    std::vector<std::string> scopes;
    std::string statement;
    bool quoted = false;
    for (char c : clean) {
        if (c == '"') quoted = !quoted;
        // Characters inside quotes, and any character other than the three separators, build up
        // the current statement.
        if (quoted || (c != ';' && c != '{' && c != '}')) {
            statement += c;
            continue;
        }
        const std::string_view words = trimmed(statement);
        if (words.starts_with("#clear")) {
            // "#clear" is six characters long; what follows it, trimmed and unquoted, is the
            // cleared key.
            if (clears(unquoted(trimmed(words.substr(6))), key)) return true;
        } else if (!words.empty() && !words.starts_with("#include")) {
            const auto [tag, value] = splitTag(words);
            std::string full;
            for (const auto& scope : scopes) full += scope + "::";
            full += tag;
            // A tag without a value sets nothing.
            if (c == '{') scopes.push_back(tag);
            else if (!value.empty() && sameKey(full, key)) return true;
        }
        // A '}' closes the innermost scope; surplus closing braces are ignored.
        if (c == '}' && !scopes.empty()) scopes.pop_back();
        statement.clear();
    }
    return false;
}

} // namespace orvia::AptConfigFiles
