#pragma once

#include <filesystem>
#include <optional>

#include "OrviaCore/ISODate.hpp"

namespace orvia::BootTime {

/// When the machine booted, from "btime" of <root>/proc/stat; nothing when it
/// cannot be read.
std::optional<Date> read(const std::filesystem::path& root);

/// Whether `file` was last written before the machine booted: the process
/// ids it holds then name other programs. False when either time is unknown.
bool writtenBefore(const std::filesystem::path& file, const std::filesystem::path& root);

} // namespace orvia::BootTime
