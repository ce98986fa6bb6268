#include "OrviaPlatform/AgentProcessLookup.hpp"

#include "OrviaPlatform/ProcessInfoReader.hpp"

namespace orvia {

AgentProcessLookup::Found AgentProcessLookup::forHook(int32_t hook, const AgentProvider& provider,
                                                      const std::filesystem::path& root) {
    auto agent = ProcessInfoReader::findAgentAncestor(hook, provider.processNames(), root);
    if (agent && provider.isSharedProcess(ProcessInfoReader::arguments(*agent, root).value_or(std::vector<std::string>{})))
        return Found{std::nullopt, true};
    return Found{agent, false};
}

bool AgentProcessLookup::isAgent(int32_t pid, const AgentProvider& provider,
                                 const std::optional<std::string>& startedFrom, const std::filesystem::path& root) {
    const auto names = provider.processNames();
    if (names.empty()) return false;
    const std::string name = ProcessInfoReader::name(pid, root).value_or("");
    const auto program = ProcessInfoReader::program(pid, root);
    if (ProcessInfoReader::looksLike(name, program ? program->path : "", names)) return true;
    if (!program || !program->removed || !startedFrom) return false;
    // A file name that changed is no package moved aside.
    return std::filesystem::path(program->path).filename() == std::filesystem::path(*startedFrom).filename() &&
           ProcessInfoReader::looksLike(name, *startedFrom, names);
}

} // namespace orvia
