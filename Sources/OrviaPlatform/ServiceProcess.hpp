#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "OrviaKit/OrviaPaths.hpp"

namespace orvia {

/// Finds the service's processes from the process table.
namespace ServiceProcess {

/// A live process of this user that runs the service program `orviad` with
/// the state and configuration folders of `dirs`, as its environment names
/// them; nothing when there is none. The process table is read under `root`.
std::optional<pid_t> withFolders(const OrviaPaths::UserDirs& dirs, const std::filesystem::path& root = "/");

} // namespace ServiceProcess

} // namespace orvia
