#pragma once

#include <filesystem>
#include <optional>

#include "OrviaCore/ISODate.hpp"

namespace orvia::FileTime {

/// When the file at `path` was last modified; nothing when it cannot be read.
std::optional<Date> modifiedAt(const std::filesystem::path& path);

/// Sets the file's modification (and access) time to `date`, on the file
/// itself and never through a symbolic link. Whether it could; never throws.
bool setModifiedAt(const std::filesystem::path& path, Date date);

} // namespace orvia::FileTime
