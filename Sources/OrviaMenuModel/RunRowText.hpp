#pragma once

#include <optional>
#include <string>

#include "OrviaCore/Run.hpp"
#include "OrviaMenuModel/Tint.hpp"

namespace orvia {

/// The texts of one run's row in the menu. The agent's pieces (folder,
/// agent name, its question) are written out as the request card writes
/// them, so none of them can start a line of its own or hide or reorder a
/// part of it.
namespace RunRowText {

/// The project folder's name, else the agent's display name.
std::string title(const Run& run);
/// "Claude · Needs you · 3 edits": the agent, the status, the file writes.
std::string detail(const Run& run);
/// What a run waiting on a question asks, in the words of its notification:
/// "waits for your answer: " and the question (or "waits for your answers
/// to 2 questions: …"); none while the run waits for nothing or for a
/// permission.
std::optional<std::string> question(const Run& run);
/// Orange while the run waits for the user.
Tint detailTint(const Run& run);
/// The working time at the right.
std::string workingTime(const Run& run);
/// The folder, then the question on a line of its own; "" when there is
/// neither.
std::string tooltip(const Run& run);
/// The status dot: working green, waiting orange, idle tertiary, paused yellow.
Tint dotTint(const Run& run);

/// The pause or resume button shown on hover.
struct PauseButton {
    enum class Action { pause, resume };
    Action action;
    /// "play.fill" or "pause.fill".
    std::string symbol;
    std::string tooltip;
    bool enabled;
    bool operator==(const PauseButton&) const = default;
};
/// None for an idle run.
std::optional<PauseButton> pauseButton(const Run& run);

} // namespace RunRowText

} // namespace orvia
