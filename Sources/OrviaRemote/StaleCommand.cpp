#include "OrviaRemote/StaleCommand.hpp"

#include "OrviaCore/RemoteCommand.hpp"
#include "OrviaCore/RemoteReply.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia::StaleCommand {

namespace {

constexpr std::size_t quotedCharacters = 40;

} // namespace

std::optional<TimeInterval> overdue(Date now, double date) {
    const TimeInterval age = secondsSince1970(now) - date;
    if (!(age > limit)) return std::nullopt;
    return age;
}

bool expires(std::string_view command) {
    const auto parsed = RemoteCommand::parse(command);
    return !parsed || !(std::holds_alternative<RemoteCommand::Approve>(*parsed) ||
                        std::holds_alternative<RemoteCommand::Deny>(*parsed) ||
                        std::holds_alternative<RemoteCommand::Answer>(*parsed));
}

std::string notice(std::string_view quoted, TimeInterval age) {
    return "⏭ Skipped “" + RemoteReply::escape(UnicodeText::prefix(quoted, quotedCharacters)) +
           "” from " + RemoteReply::escape(Report::duration(age)) + " ago. Send it again if you still want it.";
}

} // namespace orvia::StaleCommand
