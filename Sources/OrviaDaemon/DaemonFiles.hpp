#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvia::DaemonFiles {

/// Appends `bytes`, creating the file 0600 in the same open. Returns 0 or the errno.
int appendBytes(const std::filesystem::path& file, std::string_view bytes);

/// The whole text of a regular file; nothing for a missing, unreadable or special one.
std::optional<std::string> readRegularFile(const std::filesystem::path& file);

/// Replaces the file whole through a temporary file in its folder. Returns 0 or the errno.
int replaceAtomically(const std::filesystem::path& file, std::string_view bytes);

} // namespace orvia::DaemonFiles
