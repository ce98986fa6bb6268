#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvia {

/// The folder to show for a run's working directory, which the agent
/// reported and which may name anything. The desktop opener runs a file's
/// own handler, so it is only ever handed a folder: the path itself when it
/// is a folder, the folder holding it when it is something else, and none
/// when it does not exist or is not absolute.
std::optional<std::filesystem::path> projectFolderToShow(const std::string& cwd);

} // namespace orvia
