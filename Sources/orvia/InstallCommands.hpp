#pragma once

#include <string>

namespace orvia::InstallCommands {

/// Installs the hooks of every agent whose own folder exists. Goes on past
/// a failing agent and then fails. Returns the exit status.
int installAll();

/// Installs the hooks of the agent `kind`, creating its folders if needed.
int install(const std::string& kind);

/// Removes the system's hook entries of the agent `kind`.
int uninstall(const std::string& kind);

} // namespace orvia::InstallCommands
