#include "OrviaMenuModel/RunRowText.hpp"

#include <vector>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/LastPathComponent.hpp"
#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaMenuModel/AgentNames.hpp"

namespace orvia::RunRowText {

namespace {

/// The notification's words for a run waiting on a question, after its
/// agent and folder.
constexpr std::string_view waitsForAnswer = " waits for your answer";

} // namespace

std::string title(const Run& run) {
    return UnicodeText::controlsEscaped(run.cwd ? lastPathComponent(*run.cwd) : AgentNames::display(run.key.agent));
}

std::string detail(const Run& run) {
    // The row is narrow: Claude Code is just "Claude" here.
    std::vector<std::string> parts{run.key.agent == AgentKind::claude()
                                       ? "Claude"
                                       : UnicodeText::controlsEscaped(AgentNames::display(run.key.agent))};
    switch (run.status) {
    case RunStatus::working: parts.push_back("Working"); break;
    case RunStatus::waiting: parts.push_back("Needs you"); break;
    case RunStatus::idle: parts.push_back("Finished"); break;
    case RunStatus::paused:
        parts.push_back("Paused (" + (run.pauseReason ? std::string(rawValue(*run.pauseReason)) : "?") + ")");
        break;
    }
    if (run.fileWrites >= 1) parts.push_back(std::to_string(run.fileWrites) + " edits");
    return joined(parts, kDotSeparator);
}

Tint detailTint(const Run& run) {
    return run.status == RunStatus::waiting ? Tint::orange : Tint::secondary;
}

std::string workingTime(const Run& run) {
    return Report::duration(run.workingSeconds);
}

std::optional<std::string> question(const Run& run) {
    if (run.status != RunStatus::waiting || !run.lastMessage) return std::nullopt;
    // The message of a question waiting at the computer starts with who
    // waits: "Claude in app waits for your answer: …".
    const std::string& message = *run.lastMessage;
    std::string asker = UnicodeText::capitalized(run.key.agent.rawValue);
    if (run.cwd) {
        const std::string inFolder = asker + " in " + lastPathComponent(*run.cwd);
        if (message.starts_with(inFolder + std::string(waitsForAnswer))) asker = inFolder;
    }
    if (!message.starts_with(asker + std::string(waitsForAnswer))) return std::nullopt;
    return UnicodeText::controlsEscaped(std::string_view(message).substr(asker.size() + 1));
}

std::string tooltip(const Run& run) {
    std::vector<std::string> lines;
    if (run.cwd) lines.push_back(UnicodeText::controlsEscaped(*run.cwd));
    if (auto asked = question(run)) lines.push_back(std::move(*asked));
    return joined(lines, "\n");
}

Tint dotTint(const Run& run) {
    switch (run.status) {
    case RunStatus::working: return Tint::green;
    case RunStatus::waiting: return Tint::orange;
    case RunStatus::idle: return Tint::tertiary;
    case RunStatus::paused: return Tint::yellow;
    }
    return Tint::tertiary;
}

std::optional<PauseButton> pauseButton(const Run& run) {
    switch (run.status) {
    case RunStatus::paused: return PauseButton{PauseButton::Action::resume, "play.fill", "Resume", true};
    case RunStatus::working:
    case RunStatus::waiting:
        if (!run.pid) {
            // A run in a shared process never gets a pid of its own: the button
            // says why, as the alert of a pause does, rather than "yet".
            return PauseButton{PauseButton::Action::pause, "pause.fill",
                               run.sharedProcess ? PolicyTexts::pauseFailedReason(true)
                                                 : "Can't pause yet: process unknown",
                               false};
        }
        return PauseButton{PauseButton::Action::pause, "pause.fill", "Pause", true};
    case RunStatus::idle: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvia::RunRowText
