#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvia::SysfsValue {

/// The first line of a small kernel attribute file (/sys, /proc), without
/// surrounding blanks; nothing when it cannot be read.
std::optional<std::string> text(const std::filesystem::path& path);

/// The attribute as a whole decimal number; nothing when it cannot be read
/// or is not one.
std::optional<int64_t> integer(const std::filesystem::path& path);

/// The entries of a folder whose names start with `prefix`, sorted by name;
/// none when the folder cannot be read.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder, const std::string& prefix = "");

} // namespace orvia::SysfsValue
