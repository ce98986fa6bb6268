#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "OrviaKit/OrviaPaths.hpp"

namespace orvia {

/// Where the command-line tool `orvia` lies, and the command the agents'
/// hooks run. The menu application and the tool itself build both the same
/// way, so hook entries written by either match.
namespace ToolLocation {

/// `<installDirectory>/orvia` when that is an executable file that passes
/// the trust rule for programs; otherwise the companion `orvia` found from
/// `executableDirectory` (OrviaPaths::findSibling). Nothing when none passes:
/// a hook must never run a program someone else could have put or changed.
OrviaPaths::SiblingSearch findTool(const std::filesystem::path& installDirectory = OrviaPaths::installDir(),
                                   const std::filesystem::path& executableDirectory = OrviaPaths::executableDir(),
                                   const TrustRule& rule = TrustRule());

/// The program of `findTool`, when one passed.
std::optional<std::string> cliPath(const std::filesystem::path& installDirectory = OrviaPaths::installDir(),
                                   const std::filesystem::path& executableDirectory = OrviaPaths::executableDir());

/// `cliPath` followed by " hook". The agent hands the command to a shell, so
/// a path holding anything beyond letters, digits and `/._+,:@%=-` is quoted
/// as one word first: a quote, `$`, `;` or a backtick in a folder name must
/// not change what runs.
std::string hookCommand(const std::string& cliPath);

} // namespace ToolLocation

} // namespace orvia
