#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvia::ProcFile {

/// The whole of a small /proc file (stat, comm, cmdline), read with plain
/// reads into a stack buffer: these files report no size, and the hook reads
/// several of them on every event. Nothing when it cannot be opened or read,
/// as for a process that has just exited.
std::optional<std::string> read(const std::filesystem::path& path);

} // namespace orvia::ProcFile
