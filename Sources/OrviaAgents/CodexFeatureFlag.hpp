#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvia {

/// The switch "hooks = true" in the "[features]" table of Codex's
/// config.toml. The file is read by a TOML parser, but edited as text, one
/// line at most, so the user's comments and layout survive; an edit is
/// kept only when the parser finds the switch on and every other value as
/// it was.
namespace CodexFeatureFlag {

/// The switch's current name.
inline constexpr std::string_view switchKey = "hooks";
/// Its older name, which earlier installs wrote. Codex still reads it, with
/// a warning on every start.
inline constexpr std::string_view olderSwitchKey = "codex_hooks";

/// What turning the switch on came to.
enum class Outcome {
    /// The text changed: the switch was missing, unclear or under its older
    /// name, and is on now.
    switchedOn,
    /// The switch was on already; nothing changes.
    alreadyOn,
    /// The user switched hooks off themselves; that choice stays.
    keptOff,
    /// No edit of one line switches it on without touching anything else;
    /// the text stays and the user is told what to add.
    leftToUser,
    /// The text is not TOML; it stays as it is.
    notTOML,
};

struct Edit {
    /// The new text; the text itself unless `outcome` is `switchedOn`.
    std::string text;
    Outcome outcome;
    /// `keptOff`: the setting that switches hooks off ("hooks = false").
    /// `leftToUser`: what the user should add, and where.
    std::string detail{};

    bool operator==(const Edit&) const = default;
};

/// The text with the switch on in the features table.
Edit enabling(std::string_view toml);

/// Turns the switch on in the file at `path` (a missing file counts as
/// empty), after backing the file up; writes nothing unless the outcome is
/// `switchedOn`. Throws `HookFileError` for a file that is not TOML and a
/// file-system error otherwise, also when the file exists but cannot be
/// read, so an unreadable file is never replaced.
Edit enable(const std::filesystem::path& path);

} // namespace CodexFeatureFlag

} // namespace orvia
