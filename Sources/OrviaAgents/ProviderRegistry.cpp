/*
 * Holds the three providers as function-local statics built on first call and finds them by kind.
 * effectiveKind decides which agent a hook invocation belongs to.
 */
#include "OrviaAgents/ProviderRegistry.hpp"

#include "OrviaAgents/ClaudeCodeProvider.hpp"
#include "OrviaAgents/CodexProvider.hpp"
#include "OrviaAgents/GrokProvider.hpp"

namespace orvia {

const std::vector<const AgentProvider*>& ProviderRegistry::all() {
    static const ClaudeCodeProvider claude;
    static const CodexProvider codex;
    static const GrokProvider grok;
    static const std::vector<const AgentProvider*> providers{&claude, &codex, &grok};
    return providers;
}

const AgentProvider* ProviderRegistry::provider(const AgentKind& kind) {
    // A linear search in all()'s order that returns the first provider whose kind matches.
    for (const AgentProvider* provider : all())
        if (provider->kind() == kind) return provider;
    return nullptr;
}

std::optional<AgentKind> ProviderRegistry::effectiveKind(const AgentKind& declared,
                                                         const std::map<std::string, std::string>& environment,
                                                         const std::filesystem::path& home) {
    // A declared Grok stands without reading the environment.
    if (declared == AgentKind::grok()) return declared;
    if (environment.contains("GROK_HOOK_EVENT")) {
        std::error_code error;
        // With the error_code overload, a failed check returns false, so the invocation counts as
        // Grok's.
        if (std::filesystem::exists(GrokProvider::hooksFile(home), error)) return std::nullopt;
        return AgentKind::grok();
    }
    return declared;
}

} // namespace orvia
