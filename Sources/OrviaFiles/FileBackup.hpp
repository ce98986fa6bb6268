#pragma once

#include <filesystem>

namespace orvia::FileBackup {

/// The backup's place: the file's own path with ".orvia-backup" appended.
std::filesystem::path path(const std::filesystem::path& file);

/// Copies `file` to its backup path, replacing any older backup; the copy
/// keeps the file's permission bits. Does nothing when the file does not
/// exist. Fails (a std::system_error naming both files in words) when the
/// copy fails or the file is not a regular one.
void backUp(const std::filesystem::path& file);

} // namespace orvia::FileBackup
