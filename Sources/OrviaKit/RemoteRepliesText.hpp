#pragma once

// Pieces the phone replies share. Internal to the reply builders.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrviaCore/AgentKind.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/RemoteReply.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaKit/RemoteRepliesSigns.hpp"

namespace orvia::RemoteReplies::Text {

/// " · "
inline const std::string separator(kDotSeparator);

/// What being off means, said by the status and by turning off.
inline constexpr char offExplanation[] = "The computer sleeps normally and agents aren't watched.";

/// The agent as people read it, capitalised ("claude" gives "Claude"); not escaped.
inline std::string displayName(const AgentKind& agent) {
    return UnicodeText::capitalized(agent.rawValue);
}

/// A duration ready for the HTML.
inline std::string duration(TimeInterval seconds) {
    return RemoteReply::escape(Report::duration(seconds));
}

/// A reply's HTML is its lines joined with "\n", without a trailing newline.
inline std::string lines(const std::vector<std::string>& textLines) {
    return joined(textLines, "\n");
}

/// A period of 48 hours or more that is a whole number of days reads in days.
inline bool readsInDays(int64_t hours) {
    return hours >= 48 && hours % 24 == 0;
}

/// The count and `noun`, with "s" unless the count is 1: "1 run", "3 runs".
inline std::string counted(int64_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

inline AlertAction button(std::string label, std::string command) {
    return AlertAction{std::move(label), std::move(command)};
}

/// "Not held awake", and ": " and the escaped problem when there is one.
inline std::string notHeldAwake(const std::optional<std::string>& problem) {
    return "Not held awake" + (problem ? ": " + RemoteReply::escape(*problem) : std::string());
}

// Buttons that several replies offer.
inline AlertAction statusButton() {
    return button(std::string(Sign::coffee) + " Status", "status");
}
inline AlertAction reportButton() {
    return button(std::string(Sign::chart) + " Report", "report");
}
inline AlertAction turnOnButton() {
    return button(std::string(Sign::play) + " Turn on", "on");
}
inline AlertAction awakeHourButton() {
    return button(std::string(Sign::sun) + " Awake 1h", "stayawake 60");
}
inline AlertAction releaseButton() {
    return button(std::string(Sign::moon) + " Release", "release");
}

} // namespace orvia::RemoteReplies::Text
