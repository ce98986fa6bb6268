#pragma once

#include <string>

#include "OrviaCore/AgentKind.hpp"

namespace orvia::AgentNames {

/// The name an agent is shown under everywhere in the application: "Claude
/// Code", "Codex", "Grok", or any other kind capitalised word by word.
std::string display(const AgentKind& kind);

} // namespace orvia::AgentNames
