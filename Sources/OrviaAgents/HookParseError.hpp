#pragma once

#include <stdexcept>
#include <string>

namespace orvia {

/// A hook payload that cannot become an event. `what()` is the text shown.
class HookParseError : public std::runtime_error {
public:
    enum class Case { notJSON, missingEvent };

    static HookParseError notJSON() { return HookParseError(Case::notJSON, "hook payload is not a JSON object"); }
    static HookParseError missingEvent() { return HookParseError(Case::missingEvent, "hook payload has no event name"); }

    Case kind() const { return kind_; }

    friend bool operator==(const HookParseError& a, const HookParseError& b) { return a.kind_ == b.kind_; }

private:
    HookParseError(Case kind, const char* text) : std::runtime_error(text), kind_(kind) {}
    Case kind_;
};

} // namespace orvia
