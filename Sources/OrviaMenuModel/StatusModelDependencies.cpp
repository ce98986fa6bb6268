#include "OrviaMenuModel/StatusModelDependencies.hpp"

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/ToolLocation.hpp"

namespace orvia {

StatusModelDependencies StatusModelDependencies::live() {
    StatusModelDependencies deps;
    deps.home = OrviaPaths::home();
    deps.socketPath = OrviaPaths::daemonSocket(deps.home);
    deps.now = [] { return std::chrono::system_clock::now(); };
    deps.toolPath = [installDir = OrviaPaths::installDir(deps.home)] { return ToolLocation::cliPath(installDir); };
    deps.runTool = [](const std::string& path, const std::vector<std::string>& arguments, TimeInterval timeout) {
        return Shell::run(path, arguments, std::nullopt, std::nullopt, timeout);
    };
    deps.configFile = OrviaPaths::config(deps.home);
    deps.settingsFile = deps.configFile.parent_path() / "menu.ini";
    return deps;
}

} // namespace orvia
