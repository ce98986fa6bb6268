#include "OrviaCore/RemoteReply.hpp"

#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
        out.append(text, at, found - at);
        out.append(to);
    }
    out.append(text, at, std::string::npos);
    return out;
}

// Removes every "<", one or more characters other than ">", then ">". A plain
// scan rather than a regular expression: long texts must not cost stack.
std::string removingTags(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t at = 0;
    while (at < html.size()) {
        if (html[at] == '<' && at + 1 < html.size() && html[at + 1] != '>') {
            std::size_t close = html.find('>', at + 1);
            if (close != std::string_view::npos) {
                at = close + 1;
                continue;
            }
        }
        out.push_back(html[at++]);
    }
    return out;
}

} // namespace

std::string RemoteReply::escape(std::string_view text) {
    return escapeMarkup(UnicodeText::controlsEscaped(text));
}

std::string RemoteReply::escapeMarkup(std::string_view text) {
    std::string out = replacingAll(std::string(text), "&", "&amp;");
    out = replacingAll(std::move(out), "<", "&lt;");
    return replacingAll(std::move(out), ">", "&gt;");
}

std::string RemoteReply::plain(std::string_view html) {
    std::string out = removingTags(html);
    out = replacingAll(std::move(out), "&lt;", "<");
    out = replacingAll(std::move(out), "&gt;", ">");
    out = replacingAll(std::move(out), "&quot;", "\"");
    return replacingAll(std::move(out), "&amp;", "&");
}

} // namespace orvia
