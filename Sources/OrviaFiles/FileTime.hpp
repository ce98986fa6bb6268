#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace orvia::FileTime {

/// A moment as the system clock gives it, at its full precision.
using TimePoint = std::chrono::system_clock::time_point;

/// When the file at `path` was last modified; nothing when it cannot be read.
std::optional<TimePoint> modifiedAt(const std::filesystem::path& path);

/// Sets the file's modification (and access) time to `date`, on the file
/// itself and never through a symbolic link. Whether it could; never throws.
bool setModifiedAt(const std::filesystem::path& path, TimePoint date);

} // namespace orvia::FileTime
