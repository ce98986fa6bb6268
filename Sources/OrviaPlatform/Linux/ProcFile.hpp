#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "OrviaCore/Expected.hpp"

namespace orvia::ProcFile {

/// "<root>/proc/<pid>/<entry>", put together as plain text: the hook asks
/// for several entries of each ancestor, and std::filesystem's path
/// operators split and copy every component on each join.
std::string entryPath(const std::filesystem::path& root, int32_t pid, std::string_view entry);

/// The whole of a small /proc file (stat, comm, cmdline), read with plain
/// reads into a stack buffer: these files report no size, and the hook reads
/// several of them on every event. Nothing when it cannot be opened or read,
/// as for a process that has just exited.
std::optional<std::string> read(const std::string& path);
/// The same, or the error number of the open or read that failed.
Expected<std::string, int> readOrError(const std::string& path);

/// The target of a /proc link (exe, cwd), read with one readlink call.
/// Nothing when it is no link or cannot be read.
std::optional<std::string> readLink(const std::string& path);

} // namespace orvia::ProcFile
