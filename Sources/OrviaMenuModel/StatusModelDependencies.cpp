/*
 * Builds the real dependencies from the current user's folders: the service's socket and its
 * fallback link, the system clock, and a tool lookup under the install folder. It also supplies
 * the shell runner, the configuration file with `menu.ini` beside it, the live Telegram setup and
 * the ntfy topic generator.
 */
#include "OrviaMenuModel/StatusModelDependencies.hpp"

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaMenuModel/LiveTelegramSetup.hpp"
#include "OrviaPlatform/ToolLocation.hpp"
#include "OrviaRemote/NtfyChannel.hpp"

namespace orvia {

StatusModelDependencies StatusModelDependencies::live() {
    StatusModelDependencies deps;
    const auto dirs = OrviaPaths::UserDirs::current();
    deps.home = dirs.home;
    deps.socketPath = OrviaPaths::daemonSocketPath(dirs);
    deps.socketFallback = OrviaPaths::daemonSocketLink(dirs);
    deps.now = [] { return std::chrono::system_clock::now(); };
    // The install folder is resolved once here, but the tool is looked up again on every call; a
    // failed lookup gives an empty path.
    deps.toolPath = [installDir = OrviaPaths::installDir(dirs)] {
        return ToolLocation::cliPath(installDir).value_or(std::string());
    };
    deps.runTool = [](const std::string& path, const std::vector<std::string>& arguments, TimeInterval timeout) {
        return Shell::run(path, arguments, std::nullopt, std::nullopt, timeout);
    };
    deps.configFile = OrviaPaths::config(dirs);
    // The preferences sit in the configuration file's own folder.
    deps.settingsFile = deps.configFile.parent_path() / "menu.ini";
    deps.telegram = std::make_shared<LiveTelegramSetup>();
    deps.newNtfyTopic = [] { return NtfyChannel::randomTopic(); };
    return deps;
}

} // namespace orvia
