#include "OrviaPlatform/AgentProcessLookup.hpp"

#include <algorithm>
#include <string_view>

#include "OrviaPlatform/ProcessInfoReader.hpp"

namespace orvia {

namespace {

std::string_view fileName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

/// Node running the agent's package ("node …/@anthropic-ai/claude-code/cli.js"),
/// or the package's link by the agent's name ("node /usr/bin/claude"). The
/// script is node's first argument that is no option.
bool runsAgentScript(int32_t pid, const std::string& processName, const std::string& executable,
                     const AgentProvider& provider, const std::filesystem::path& root) {
    const auto packages = provider.packages();
    if (packages.empty() || (processName != "node" && fileName(executable) != "node")) return false;
    const auto arguments = ProcessInfoReader::arguments(pid, root);
    if (!arguments) return false;
    const auto script = std::find_if(arguments->begin() + 1, arguments->end(),
                                     [](const std::string& argument) { return !argument.starts_with("-"); });
    if (script == arguments->end()) return false;
    const auto names = provider.processNames();
    return std::ranges::any_of(packages,
                               [&](const std::string& package) {
                                   return script->find("/" + package + "/") != std::string::npos;
                               }) ||
           std::ranges::find(names, fileName(*script)) != names.end();
}

/// The one test of whether a process is the agent's, with its process name
/// already read.
bool judge(int32_t pid, const std::string& processName, const AgentProvider& provider,
           const std::optional<std::string>& startedFrom, const std::filesystem::path& root) {
    const auto names = provider.processNames();
    if (names.empty()) return false;
    const auto program = ProcessInfoReader::program(pid, root);
    const std::string executable = program ? program->path : "";
    if (ProcessInfoReader::looksLike(processName, executable, names)) return true;
    if (runsAgentScript(pid, processName, executable, provider, root)) return true;
    if (!program || !program->removed || !startedFrom) return false;
    // A file name that changed is no package moved aside.
    return fileName(program->path) == fileName(*startedFrom) &&
           ProcessInfoReader::looksLike(processName, *startedFrom, names);
}

} // namespace

AgentProcessLookup::Found AgentProcessLookup::forHook(int32_t hook, const AgentProvider& provider,
                                                      const std::filesystem::path& root) {
    auto agent = ProcessInfoReader::findAgentAncestor(
        hook,
        [&](int32_t pid, const std::string& processName) {
            return judge(pid, processName, provider, std::nullopt, root);
        },
        root);
    if (agent && provider.isSharedProcess(ProcessInfoReader::arguments(*agent, root).value_or(std::vector<std::string>{})))
        return Found{std::nullopt, true};
    return Found{agent, false};
}

bool AgentProcessLookup::isAgent(int32_t pid, const AgentProvider& provider,
                                 const std::optional<std::string>& startedFrom, const std::filesystem::path& root) {
    return judge(pid, ProcessInfoReader::name(pid, root).value_or(""), provider, startedFrom, root);
}

} // namespace orvia
