#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvia {

/// The switch "codex_hooks = true" in the "[features]" table of Codex's
/// config.toml, without which Codex runs no hooks. The file is edited as
/// lines of text so the user's comments and layout survive.
namespace CodexFeatureFlag {

/// The text with the switch on; the text itself when it is on already.
std::string enabling(std::string_view toml);

/// Turns the switch on in the file at `path` (a missing file counts as
/// empty), after backing the file up; writes nothing when it is on already.
/// Fails with a file-system error, also when the file exists but cannot be
/// read, so an unreadable file is never replaced.
void enable(const std::filesystem::path& path);

} // namespace CodexFeatureFlag

} // namespace orvia
