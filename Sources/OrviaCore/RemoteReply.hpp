#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrviaCore/Alert.hpp"

namespace orvia {

/// One answer to the phone: light HTML (bold and italic only), rows of
/// buttons, and what happens to a tapped message. Held in memory only.
struct RemoteReply {
    /// What becomes of the tapped message when the reply answers a button.
    struct Placement {
        /// Keep the message; its buttons give way to one inert button showing `_0`.
        struct Stamp {
            std::string _0;
            bool operator==(const Stamp&) const = default;
        };
        /// Send the reply as a new message.
        struct New {
            bool operator==(const New&) const = default;
        };
        /// Edit the tapped message into the reply.
        struct Replace {
            bool operator==(const Replace&) const = default;
        };

        std::variant<Stamp, New, Replace> value;

        static Placement stamp(std::string text) { return {Stamp{std::move(text)}}; }
        static Placement newMessage() { return {New{}}; }
        static Placement replace() { return {Replace{}}; }

        bool operator==(const Placement&) const = default;
    };

    std::string html;
    std::vector<std::vector<AlertAction>> buttons;
    Placement placement;
    std::optional<std::string> toast{};
    bool forceReply = false;
    /// The request whose copy on the channel this reply is, when it is one:
    /// the channel places it on that copy (`RemoteChannel::placeOnCopy`).
    std::optional<std::string> copyOf{};

    /// Makes outside text safe to put into `html`: first written as the
    /// terminal shows it (`UnicodeText::controlsEscaped`), so the phone shows
    /// what the terminal shows, then as `escapeMarkup` makes it. Give it the
    /// text as it came, never one written out already.
    static std::string escape(std::string_view text);

    /// "&", then "<", then ">" as entities, and nothing else: for a text
    /// that is as it shows already, such as an alert's.
    static std::string escapeMarkup(std::string_view text);

    /// Takes the markup out again: tags removed, then "&lt;", "&gt;", "&quot;"
    /// and "&amp;" turned back, each once (so "&amp;lt;" gives "&lt;").
    static std::string plain(std::string_view html);

    std::string plain() const { return plain(html); }

    bool operator==(const RemoteReply&) const = default;
};

} // namespace orvia
