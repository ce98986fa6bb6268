#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvia {

/// The switch "hooks = true" in the "[features]" table of Codex's
/// config.toml. The file is edited as lines of text so the user's comments
/// and layout survive.
namespace CodexFeatureFlag {

/// The switch's current name. Codex still reads the older "codex_hooks"
/// (with a warning on every start); such a line belongs to the user and is
/// left as it stands.
inline constexpr std::string_view switchKey = "hooks";

/// What turning the switch on came to.
enum class Outcome {
    /// The switch was missing or unclear, and is on now.
    switchedOn,
    /// The switch was on already; nothing changes.
    alreadyOn,
    /// The user switched hooks off themselves; that choice stays.
    keptOff,
};

struct Edit {
    /// The new text; the text itself unless `outcome` is `switchedOn`.
    std::string text;
    Outcome outcome;

    bool operator==(const Edit&) const = default;
};

/// The text with the switch `key` on in the features table. Only the exact
/// key counts; a value beginning with "false" is the user's choice and
/// stays.
Edit enabling(std::string_view toml, std::string_view key = switchKey);

/// Turns the switch on in the file at `path` (a missing file counts as
/// empty), after backing the file up; writes nothing when it is on already
/// or the user switched it off. Fails with a file-system error, also when
/// the file exists but cannot be read, so an unreadable file is never
/// replaced.
Outcome enable(const std::filesystem::path& path);

} // namespace CodexFeatureFlag

} // namespace orvia
