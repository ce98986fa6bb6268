#pragma once

#include <filesystem>

namespace orvia::FileBackup {

/// The backup's place: the file's own path with ".orvia-backup" appended.
std::filesystem::path path(const std::filesystem::path& file);

/// Copies `file` to its backup path, replacing any older backup. Does
/// nothing when the file does not exist. Fails when the copy fails.
void backUp(const std::filesystem::path& file);

} // namespace orvia::FileBackup
