#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaAgents/HookInput.hpp"
#include "OrviaAgents/HookParseError.hpp"
#include "OrviaCore/AgentEvent.hpp"
#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// Reads the JSON payload every supported agent hands its hooks (the same
/// shape with differing key names) and turns it into one event.
struct ClaudeStyleHooks {
    /// One payload, read.
    struct Parsed {
        /// The event name as the payload gave it.
        std::string event;
        /// `event` lower-cased, without "_" and "-".
        std::string normalizedEvent;
        /// The whole payload (always an object).
        Json object;
        std::string sessionID;
        std::optional<std::string> toolName;
        /// Present whenever the payload holds the key, even as JSON null.
        std::optional<Json> toolInput;

        bool operator==(const Parsed&) const = default;
    };

    /// The agent written into every event.
    AgentKind agent;
    /// Tool names (exact) whose calls write files.
    std::set<std::string> fileWriteTools;
    /// An environment variable that holds the session id when the payload has none.
    std::optional<std::string> sessionEnvKey;

    /// The file-writing tools of all supported agents.
    static const std::set<std::string>& commonFileWriteTools();

    /// Fails with HookParseError.
    Parsed parse(const HookInput& input) const;

    /// No event (an empty list) for an event name that means nothing to us.
    /// Fails with HookParseError.
    std::vector<AgentEvent> normalize(const HookInput& input) const;

    std::optional<AgentEvent::Kind> kind(const Parsed& parsed) const;

    /// FNV-1a 64 of the tool name and its input, as 1 to 16 lower-case hex
    /// digits. The input is written compactly with sorted keys, so key order
    /// does not change it.
    static std::string signature(std::string_view name, const std::optional<Json>& input);

    /// The keys of a call's input that hold its main text, in the order
    /// they are looked for: what it runs, the file or address it works on,
    /// the pattern it searches.
    static constexpr std::array<std::string_view, 6> mainTextKeys{"command", "file_path", "filePath",
                                                                   "path",    "url",       "pattern"};

    /// A one-line description of a call from its input, at most 200
    /// characters: the first main text, else the agent's description (a
    /// list of texts joined by blanks); the name plays no part.
    static std::optional<std::string> summarize(std::string_view name, const std::optional<Json>& input);

    /// A call's main text, whole, and the key of the input that holds it.
    struct MainText {
        std::string key;
        std::string text;
    };

    /// What a permission request asks to run, whole: the first main-text
    /// key that holds a text, never the agent's description. A list is no
    /// main text: joined, it would lose where each element ends.
    static std::optional<MainText> mainText(const std::optional<Json>& input);

    /// The most bytes an event carries of the agent's message, and of each
    /// other outside text (ids, names, paths, the summary): enough for
    /// anything shown of it, and a request always fits the service's line.
    static constexpr std::size_t maxMessageBytes = 16 * 1024;
    static constexpr std::size_t maxTextBytes = 4096;
};

} // namespace orvia
