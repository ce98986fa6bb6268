/*
 * Tests RemoteReply's markup escaping, its plain-text view, the escaping of hidden characters
 * before markup, and the equality of replies and placements.
 */
#include <gtest/gtest.h>

#include "OrviaCore/RemoteReply.hpp"
#include "OrviaCore/UnicodeText.hpp"

using namespace orvia;

TEST(RemoteReply, EscapeAndPlain) {
    struct Case {
        std::string html;
        std::string plain;
    };
    // plain() drops everything from a "<" to the next ">", so "3 < 4 and 5 > 2" keeps only "3 "
    // and " 2". An empty "<>" and an unclosed "<" stay. &lt;, &gt;, &amp; and &quot; are decoded
    // in a single pass, so "&amp;lt;" becomes "&lt;", while &nbsp; is left as written.
    const Case cases[] = {
        {RemoteReply::escape("a<b & c>d"), "a<b & c>d"},
        {RemoteReply::escape("&lt;"), "&lt;"},
        {"<b>Done</b>", "Done"},
        {"<a href=\"x\">link</a> <i>it</i>", "link it"},
        {"3 < 4 and 5 > 2", "3  2"},
        {"a &nbsp; b &quot;q&quot;", "a &nbsp; b \"q\""},
        {"&amp;lt;", "&lt;"},
        {"<> stays, <unclosed", "<> stays, <unclosed"},
        {"x<<b>y", "xy"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(RemoteReply::plain(c.html), c.plain);
    }
    EXPECT_EQ(RemoteReply::escape("a<b & c>d"), "a&lt;b &amp; c&gt;d");
    // escape leaves double quotes alone and escapes an ampersand even when it already starts an
    // entity.
    EXPECT_EQ(RemoteReply::escape("\"quoted\" &lt;"), "\"quoted\" &amp;lt;");
}

// Outside text shows on the phone as on the terminal, then as markup; a text
// that is as it shows already takes only the markup.
TEST(RemoteReply, EscapeWritesHiddenCharactersOutOnceBeforeTheMarkup) {
    struct Case {
        std::string text;
        std::string escaped;
        std::string markupEscaped;
    };
    // escape() first writes hidden and control characters out as text and then escapes markup;
    // escapeMarkup() does only the markup step. Applying escapeMarkup to text already passed
    // through controlsEscaped gives escape()'s result, so the escaping is not done twice.
    const Case cases[] = {
        {"rm \u202Eevil\u2066 & \x1b[31m<b>", "rm \\u202eevil\\u2066 &amp; \\u001b[31m&lt;b&gt;",
         "rm \u202Eevil\u2066 &amp; \x1b[31m&lt;b&gt;"},
        {"one\ntwo", "one\\ntwo", "one\ntwo"},
        {"typed \\u200b", "typed \\\\u200b", "typed \\u200b"},
        {"plain", "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RemoteReply::escape(c.text), c.escaped);
        EXPECT_EQ(RemoteReply::escapeMarkup(c.text), c.markupEscaped);
        EXPECT_EQ(RemoteReply::escapeMarkup(UnicodeText::controlsEscaped(c.text)), c.escaped);
    }
}

TEST(RemoteReply, LongMarkupIsScannedWithoutRecursion) {
    std::string html;
    // 200,000 tag pairs make 1.6 million characters of input; plain() must get through them
    // without exhausting the stack.
    for (int i = 0; i < 200000; ++i) html += "<b>x</b>";
    EXPECT_EQ(RemoteReply::plain(html), std::string(200000, 'x'));
}

TEST(RemoteReply, Equality) {
    using P = RemoteReply::Placement;
    EXPECT_NE(P::stamp("Approved"), P::stamp("Denied"));
    EXPECT_NE(P::newMessage(), P::replace());
    // toast and forceReply default to false, and the buttons take part in equality.
    RemoteReply reply{"<b>hi</b>", {}, P::newMessage()};
    EXPECT_FALSE(reply.toast);
    EXPECT_FALSE(reply.forceReply);
    EXPECT_EQ(reply.plain(), "hi");
    RemoteReply other = reply;
    other.buttons = {{AlertAction{"Allow", "/allow abc"}}};
    EXPECT_NE(reply, other);
}
