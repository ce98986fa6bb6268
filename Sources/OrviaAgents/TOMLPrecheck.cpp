#include "OrviaAgents/TOMLPrecheck.hpp"

#include <algorithm>
#include <cstddef>

namespace orvia::TOMLPrecheck {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

bool isBareKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

/// Where the scan stands: in the document's own syntax, or inside a comment
/// or one of the four kinds of string.
enum class Place { syntax, comment, basic, literal, multilineBasic, multilineLiteral };

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {
        // The library skips a byte-order mark, the one character outside ASCII allowed there.
        if (text_.starts_with(byteOrderMark)) at_ = byteOrderMark.size();
    }

    bool admits() {
        if (std::any_of(text_.begin(), text_.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); }))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            switch (place_) {
            case Place::syntax:
                if (!syntax(c)) return false;
                break;
            case Place::comment:
                if (c == '\n') newLine();
                ++at_;
                break;
            case Place::basic:
            case Place::literal: singleLine(c); break;
            case Place::multilineBasic:
            case Place::multilineLiteral: multiline(c); break;
            }
        }
        return true;
    }

private:
    bool syntax(char c) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
        switch (c) {
        case '#': place_ = Place::comment; break;
        case '"':
        case '\'': {
            const bool triple = text_.substr(at_, 3) == (c == '"' ? std::string_view("\"\"\"") : "'''");
            place_ = c == '"' ? (triple ? Place::multilineBasic : Place::basic)
                              : (triple ? Place::multilineLiteral : Place::literal);
            at_ += triple ? 3 : 1;
            lineStart_ = false;
            return true;
        }
        case '\n': newLine(); break;
        case ' ':
        case '\t':
        case '\r': break;
        case '[':
            // At the start of a line and outside any value, "[" opens a table header.
            if (lineStart_ && depth_ == 0) return header();
            if (!inHeader_) ++depth_;
            lineStart_ = false;
            break;
        case '{':
            if (!inHeader_) ++depth_;
            lineStart_ = false;
            break;
        case ']':
        case '}':
            if (!inHeader_ && depth_ > 0) --depth_;
            lineStart_ = false;
            break;
        default: lineStart_ = false;
        }
        ++at_;
        return true;
    }

    /// "[" or "[[", blanks, then the first character of the key.
    bool header() {
        std::size_t next = at_ + 1;
        if (next < text_.size() && text_[next] == '[') ++next;
        while (next < text_.size() && (text_[next] == ' ' || text_[next] == '\t')) ++next;
        if (next >= text_.size()) {
            // Cut short: the library says so.
            at_ = next;
            return true;
        }
        const char first = text_[next];
        if (!isBareKeyCharacter(first) && first != '"' && first != '\'') return false;
        inHeader_ = true;
        lineStart_ = false;
        at_ = next;
        return true;
    }

    void newLine() {
        if (depth_ == 0) lineStart_ = true;
        inHeader_ = false;
        place_ = Place::syntax;
    }

    /// A basic or literal string ends at its quote; a line feed ends it too,
    /// since neither may hold one (the library reports it).
    void singleLine(char c) {
        const bool basic = place_ == Place::basic;
        if (basic && c == '\\') {
            // An escaped line feed is no escape here: the string still ends with the line.
            at_ += at_ + 1 < text_.size() && text_[at_ + 1] == '\n' ? 1 : 2;
            return;
        }
        if (c == '\n') newLine();
        else if (c == (basic ? '"' : '\'')) place_ = Place::syntax;
        ++at_;
    }

    /// A multi-line string ends at three quotes; up to two more before them
    /// still belong to its content.
    void multiline(char c) {
        const bool basic = place_ == Place::multilineBasic;
        if (basic && c == '\\') {
            at_ += 2;
            return;
        }
        const char quote = basic ? '"' : '\'';
        if (c != quote) {
            ++at_;
            return;
        }
        std::size_t run = 0;
        while (at_ + run < text_.size() && text_[at_ + run] == quote) ++run;
        if (run >= 3) {
            at_ += std::min<std::size_t>(run, 5);
            place_ = Place::syntax;
        } else {
            at_ += run;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    Place place_ = Place::syntax;
    /// Open "[" and "{" of values.
    std::size_t depth_ = 0;
    /// Only blanks since the last line feed outside any value.
    bool lineStart_ = true;
    bool inHeader_ = false;
};

} // namespace

bool admits(std::string_view text) { return Scanner(text).admits(); }

} // namespace orvia::TOMLPrecheck
