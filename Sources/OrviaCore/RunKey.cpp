#include "OrviaCore/RunKey.hpp"

#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

std::optional<RunKey> RunKey::parsing(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return RunKey{AgentKind(std::string(text.substr(0, colon))), std::string(text.substr(colon + 1))};
}

std::string RunKey::shortSession() const {
    return UnicodeText::prefix(session, 8);
}

Json JSONCoder<RunKey>::encode(const RunKey& key) {
    return JSONWriter().add("agent", key.agent).add("session", key.session).json();
}

RunKey JSONCoder<RunKey>::decode(const Json& value) {
    JSONReader reader(value);
    return RunKey{reader.required<AgentKind>("agent"), reader.required<std::string>("session")};
}

} // namespace orvia
