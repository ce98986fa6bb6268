#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// One event the system hooks in an agent's file.
struct HookEventSpec {
    /// The agent's event name, the key in the file's "hooks" object.
    std::string name;
    /// Seconds written as the entry's "timeout"; absent writes none.
    std::optional<int64_t> timeout;

    bool operator==(const HookEventSpec&) const = default;
};

/// The edits of an agent's hooks document, {"hooks": {event: [group, ...]}}
/// where a group is {"hooks": [entry, ...]}. Our entries are recognised by a
/// marker in their "command"; everything else belongs to the user and stays.
namespace HooksDocument {

/// `adding` met an event whose value is not an array.
class EventNotAnArray : public std::runtime_error {
public:
    explicit EventNotAnArray(std::string event)
        : std::runtime_error("hooks for " + event + " are not an array"), event(std::move(event)) {}
    std::string event;
};

/// The events holding at least one entry whose command contains `marker`.
std::set<std::string> installedEvents(const Json& document, std::string_view marker);

/// The document without the entries whose command contains `marker`; groups
/// and events left empty go, and so does an empty "hooks".
Json removing(std::string_view marker, const Json& document);

/// The document with one new group per event, holding our entry, appended
/// after the groups already there. Fails with EventNotAnArray rather than
/// replace an event's value that is not an array.
Json adding(const std::string& command, const std::vector<HookEventSpec>& events, const Json& document);

} // namespace HooksDocument

} // namespace orvia
