#include "OrviaPlatform/ServiceProcess.hpp"

#include <unistd.h>

#include <map>
#include <string>

#include "OrviaPlatform/DetachedService.hpp"
#include "OrviaPlatform/Linux/ProcFile.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"

namespace orvia::ServiceProcess {

namespace {

/// The variables of an environment block ("NAME=value", each ended by a NUL).
std::map<std::string, std::string> variables(const std::string& block) {
    std::map<std::string, std::string> environment;
    for (std::size_t at = 0; at < block.size();) {
        std::size_t end = block.find('\0', at);
        if (end == std::string::npos) end = block.size();
        const std::string pair = block.substr(at, end - at);
        if (const auto equals = pair.find('='); equals != std::string::npos)
            environment.emplace(pair.substr(0, equals), pair.substr(equals + 1));
        at = end + 1;
    }
    return environment;
}

} // namespace

std::optional<pid_t> withFolders(const OrviaPaths::UserDirs& dirs, const std::filesystem::path& root) {
    for (const int32_t pid : ProcessInfoReader::allPIDs(root)) {
        if (ProcessInfoReader::owner(pid, root) != ::getuid()) continue;
        if (!DetachedService::runsServiceProgram(pid, root)) continue;
        const auto block = ProcFile::read(ProcFile::entryPath(root, pid, "environ"));
        if (!block) continue;
        const auto theirs = OrviaPaths::UserDirs::from(variables(*block));
        if (theirs.stateHome == dirs.stateHome && theirs.configHome == dirs.configHome && ProcessInfoReader::isAlive(pid))
            return pid;
    }
    return std::nullopt;
}

} // namespace orvia::ServiceProcess
