#include "OrviaMenuModel/ToolCommand.hpp"

#include "OrviaMenuModel/AgentNames.hpp"

namespace orvia {

ToolCommand ToolCommand::setup() { return {{"setup"}, "Setting up\u2026"}; }
ToolCommand ToolCommand::daemonInstall() { return {{"daemon", "install"}, "Starting\u2026"}; }
ToolCommand ToolCommand::daemonRestart() { return {{"daemon", "restart"}, "Restarting\u2026"}; }
ToolCommand ToolCommand::installAll() { return {{"install", "all"}, "Connecting agents\u2026"}; }

ToolCommand ToolCommand::install(const AgentKind& kind, InstallKind purpose) {
    switch (purpose) {
    case InstallKind::connect: return {{"install", kind.rawValue}, "Connecting " + AgentNames::display(kind) + "\u2026"};
    case InstallKind::repair: return {{"install", kind.rawValue}, "Repairing\u2026"};
    case InstallKind::reconnect: return {{"install", kind.rawValue}, "Reconnecting\u2026"};
    }
    return {{"install", kind.rawValue}, "Repairing\u2026"};
}

ToolCommand ToolCommand::uninstall(const AgentKind& kind) { return {{"uninstall", kind.rawValue}, "Disconnecting\u2026"}; }
ToolCommand ToolCommand::helperInstall() { return {{"helper", "install"}, "Installing helper\u2026"}; }
ToolCommand ToolCommand::helperUninstall() { return {{"helper", "uninstall"}, "Removing helper\u2026"}; }

} // namespace orvia
