#include "OrviaMenuModel/AgentNames.hpp"

#include "OrviaCore/UnicodeText.hpp"

namespace orvia::AgentNames {

std::string display(const AgentKind& kind) {
    if (kind == AgentKind::claude()) return "Claude Code";
    if (kind == AgentKind::codex()) return "Codex";
    if (kind == AgentKind::grok()) return "Grok";
    return UnicodeText::capitalized(kind.rawValue);
}

} // namespace orvia::AgentNames
