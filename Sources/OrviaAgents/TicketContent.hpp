#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "OrviaAgents/ClaudeStyleHooks.hpp"
#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// What a ticket carries of the agent's request: all of it when it is short
/// enough for a phone to show whole, else a cut part of it, ending in "…",
/// and the mark that it was cut. So a ticket always fits the service's line.
struct TicketContent {
    /// More than any phone channel shows whole of a call's text.
    static constexpr std::size_t callBytes = 16 * 1024;
    /// The most bytes of all of a ticket's questions together.
    static constexpr std::size_t questionBytes = 64 * 1024;

    /// The most bytes of a tool's name: as much as of any outside text.
    static constexpr std::size_t toolNameBytes = ClaudeStyleHooks::maxTextBytes;

    /// Sets the ticket's tool name.
    static void fillToolName(ApprovalTicket& ticket, std::string_view name);

    /// Sets the ticket's summary to the call's main text, whole (its
    /// command, path, address or pattern) and its fields to every other
    /// field of the input, nested ones by their path; the agent's own words
    /// about the call stand among the fields, never in the summary. A key
    /// that could read as a path, or as anything but itself, is written as
    /// a JSON string ("a.b"); a list's elements go by their index. A text
    /// value that could read as a number, true, false, null, JSON or no
    /// value at all, or as a look-alike of one, is written as a JSON string
    /// too ("5", "false", "[]", ""), so it never reads as 5, false or [].
    static void fillCall(ApprovalTicket& ticket, const std::optional<Json>& input);

    /// Sets the ticket's questions.
    static void fillQuestions(ApprovalTicket& ticket, std::vector<AgentQuestion> questions);
};

} // namespace orvia
