#pragma once

#include <filesystem>
#include <string>

#include "OrviaKit/OrviaPaths.hpp"

namespace orvia {

/// Where the command-line tool `orvia` lies, and the command the agents'
/// hooks run. The menu application and the tool itself build both the same
/// way, so hook entries written by either match.
namespace ToolLocation {

/// `<installDirectory>/orvia` when that is an executable file; otherwise the
/// companion `orvia` found from `executableDirectory` (OrviaPaths::sibling).
std::string cliPath(const std::filesystem::path& installDirectory = OrviaPaths::installDir(),
                    const std::filesystem::path& executableDirectory = OrviaPaths::executableDir());

/// `cliPath` followed by " hook". The agent hands the command to a shell, so
/// a path holding anything beyond letters, digits and `/._+,:@%=-` is quoted
/// as one word first: a quote, `$`, `;` or a backtick in a folder name must
/// not change what runs.
std::string hookCommand(const std::string& cliPath);

} // namespace ToolLocation

} // namespace orvia
