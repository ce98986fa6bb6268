/*
 * Reads and rewrites an agent's hooks document while keeping everything it does not recognise.
 * Each function works on a copy and returns a new Json, leaving the input as it was.
 * installedEvents and removing find entries the same way: only groups whose "hooks" is an array of
 * objects are searched, and an entry counts when its "command" string contains the marker. adding
 * appends one new single-entry group per event.
 */
#include "OrviaAgents/HooksDocument.hpp"

#include <algorithm>

namespace orvia::HooksDocument {

namespace {

// An empty array passes, since all_of holds on no elements.
bool isArrayOfObjects(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

// The group's "hooks" when it is an array of entry objects.
const Json* entriesOf(const Json& group) {
    if (!group.is_object()) return nullptr;
    auto it = group.find("hooks");
    if (it == group.end() || !isArrayOfObjects(*it)) return nullptr;
    return &*it;
}

// An entry with no "command", or one that is not a string, is never counted.
bool isOurs(const Json& entry, std::string_view marker) {
    auto command = entry.find("command");
    return command != entry.end() && command->is_string() &&
           command->get_ref<const std::string&>().find(marker) != std::string::npos;
}

} // namespace

std::set<std::string> installedEvents(const Json& document, std::string_view marker) {
    std::set<std::string> events;
    auto hooks = document.find("hooks");
    if (hooks == document.end() || !hooks->is_object()) return events;
    for (const auto& [event, groups] : hooks->items()) {
        if (!groups.is_array()) continue;
        // Elements that are not groups are the user's business; look past them.
        for (const auto& group : groups) {
            const Json* entries = entriesOf(group);
            // The break makes the search stop at the first group that holds a match.
            if (entries && std::any_of(entries->begin(), entries->end(), [&](const Json& e) { return isOurs(e, marker); })) {
                events.insert(event);
                break;
            }
        }
    }
    return events;
}

Json removing(std::string_view marker, const Json& document) {
    auto hooks = document.find("hooks");
    if (document.empty() || hooks == document.end() || !hooks->is_object()) return document;

    Json newHooks = Json::object();
    for (const auto& [event, groups] : hooks->items()) {
        // A value that is not an array is copied through unchanged.
        if (!groups.is_array()) {
            newHooks[event] = groups;
            continue;
        }
        Json newGroups = Json::array();
        for (const auto& group : groups) {
            const Json* entries = entriesOf(group);
            if (!entries) {
                newGroups.push_back(group);
                continue;
            }
            Json kept = Json::array();
            for (const auto& entry : *entries)
                if (!isOurs(entry, marker)) kept.push_back(entry);
            // A group with no entries left is dropped, including one whose "hooks" was already an
            // empty array.
            if (kept.empty()) continue;
            Json reduced = group;
            reduced["hooks"] = std::move(kept);
            newGroups.push_back(std::move(reduced));
        }
        // An event whose groups all went is left out of the new object entirely.
        if (!newGroups.empty()) newHooks[event] = std::move(newGroups);
    }

    Json result = document;
    // For example, {"hooks":{"Stop":[{"hooks":[ours]}]}} becomes {}, not {"hooks":{}}.
    if (newHooks.empty()) result.erase("hooks");
    else result["hooks"] = std::move(newHooks);
    return result;
}

Json adding(const std::string& command, const std::vector<HookEventSpec>& events, const Json& document) {
    auto found = document.find("hooks");
    // A "hooks" that is missing or not an object starts over as an empty object.
    Json hooks = found != document.end() && found->is_object() ? *found : Json::object();

    for (const auto& hookEvent : events) {
        Json entry = {{"type", "command"}, {"command", command}};
        if (hookEvent.timeout) entry["timeout"] = *hookEvent.timeout;
        Json group = {{"hooks", Json::array({std::move(entry)})}};

        // A name listed twice gets two groups, because the second finds the array made by the
        // first.
        auto existing = hooks.find(hookEvent.name);
        if (existing == hooks.end()) {
            hooks[hookEvent.name] = Json::array({std::move(group)});
        } else if (existing->is_array()) {
            existing->push_back(std::move(group));
        } else {
            // Throwing here returns nothing, so the caller's document stays as it was.
            throw EventNotAnArray(hookEvent.name);
        }
    }

    Json result = document;
    result["hooks"] = std::move(hooks);
    return result;
}

} // namespace orvia::HooksDocument
