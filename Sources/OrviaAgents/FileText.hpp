#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvia::FileText {

/// The whole file's bytes. Fails with std::system_error when the file is
/// missing or cannot be read.
std::string read(const std::filesystem::path& path);

/// The whole file's bytes, or nothing when no file is there (also when a
/// folder on its path is a plain file). Any other failure (no permission, a
/// directory in the file's place) still throws, so a caller never mistakes
/// an unreadable file for a missing one and replaces it.
std::optional<std::string> readIfPresent(const std::filesystem::path& path);

} // namespace orvia::FileText
