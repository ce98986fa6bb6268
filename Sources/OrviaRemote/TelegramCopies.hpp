#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// Which message of the chat is the copy of each request, by the request's
/// key, and the edits that wait until a copy's message is known. Callable
/// from any thread: outbox workers tell it which message a send made.
class TelegramCopies {
public:
    /// One edit of a copy: the method and its body.
    struct Edit {
        std::string method;
        Json body;
    };
    /// A copy whose message is on its way.
    struct Sending {
        /// Tells `sent` which send made the message.
        uint64_t ticket = 0;
        /// The message of the copy before, if known: it is a copy no more.
        std::optional<int64_t> earlier{};
    };

    /// The most copies kept; the oldest gives way.
    static constexpr std::size_t limit = 256;

    /// A new message goes out as the copy of `key`.
    Sending sending(const std::string& key);
    /// The send of `ticket` made `message`: the edits that waited for it,
    /// each with its "message_id".
    std::vector<Edit> sent(uint64_t ticket, int64_t message);
    /// The message pressed for `key` is its copy.
    void pressed(const std::string& key, int64_t message);
    /// `edit` of the copy of `key`, with its "message_id" when the message is
    /// known; else it waits for `sent`. Nothing without a copy of `key`.
    /// With `last`, the copy is forgotten once its message is known.
    std::optional<Edit> edit(const std::string& key, Edit edit, bool last);
    /// The copy of `key` changes no more: it is forgotten once its message is known.
    void end(const std::string& key);
    /// Whether a copy of `key` is known.
    bool has(const std::string& key) const;

private:
    struct Copy {
        std::string key;
        uint64_t ticket = 0;
        std::optional<int64_t> message{};
        std::vector<Edit> waiting{};
        bool ended = false;
    };

    std::vector<Copy>::iterator find(const std::string& key);
    Copy& add(const std::string& key);

    mutable std::mutex mutex_;
    /// Oldest first.
    std::vector<Copy> copies_;
    uint64_t nextTicket_ = 1;
};

} // namespace orvia
