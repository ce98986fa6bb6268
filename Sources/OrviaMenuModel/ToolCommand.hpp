#pragma once

#include <string>
#include <vector>

#include "OrviaCore/AgentKind.hpp"

namespace orvia {

/// One run of the command-line tool as the application starts it: fixed
/// arguments and the busy label shown meanwhile (`StatusModel::runCLI`).
struct ToolCommand {
    std::vector<std::string> arguments;
    std::string label;

    static ToolCommand setup();
    static ToolCommand daemonInstall();
    static ToolCommand daemonRestart();
    static ToolCommand installAll();
    /// What the agent row offers for one agent.
    enum class InstallKind { connect, repair, reconnect };
    /// "install <kind>"; connecting names the agent in the label.
    static ToolCommand install(const AgentKind& kind, InstallKind purpose);
    static ToolCommand uninstall(const AgentKind& kind);
    static ToolCommand helperInstall();
    static ToolCommand helperUninstall();

    bool operator==(const ToolCommand&) const = default;
};

} // namespace orvia
