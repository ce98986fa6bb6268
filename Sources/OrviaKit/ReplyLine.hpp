#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OrviaKit/ReplyMemory.hpp"

namespace orvia {

/// One reply line, its newline included, shared by every connection that
/// sends it: a status or report asked by many at once is held once. When
/// counted, its bytes stay in its `ReplyMemory` until the last sender lets go.
class ReplyLine {
public:
    /// `message` and a newline, counted nowhere.
    explicit ReplyLine(std::string_view message);
    /// `message` and a newline, counted in `hold`, which is made to fit it;
    /// nothing when it cannot grow that far.
    static std::optional<ReplyLine> counted(std::string message, ReplyMemory::Hold hold);

    /// The whole line; nothing once moved from.
    std::string_view bytes() const noexcept { return body_ ? bytesOf(*body_) : std::string_view(); }
    /// The line without its newline.
    std::string_view message() const noexcept { return bytes().substr(0, bytes().empty() ? 0 : bytes().size() - 1); }
    std::size_t size() const noexcept { return bytes().size(); }
    /// Whether a `ReplyMemory` counts it.
    bool isCounted() const noexcept;

private:
    struct Body;
    explicit ReplyLine(std::shared_ptr<const Body> body) : body_(std::move(body)) {}
    static std::string_view bytesOf(const Body& body) noexcept;

    std::shared_ptr<const Body> body_;
};

} // namespace orvia
