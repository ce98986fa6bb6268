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

} // namespace orvia
