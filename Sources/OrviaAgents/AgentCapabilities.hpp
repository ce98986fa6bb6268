#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace orvia {

/// What an agent supports, as a set of flags. Any raw value is accepted,
/// bits without a name included.
struct AgentCapabilities {
    int64_t rawValue = 0;

    /// The system installs lifecycle hooks for the agent.
    static const AgentCapabilities hooks;
    /// Permission requests and questions can be answered away from the machine.
    static const AgentCapabilities remoteApproval;
    /// The provider gives a terminal command that resumes a session.
    static const AgentCapabilities resume;

    constexpr AgentCapabilities() = default;
    constexpr explicit AgentCapabilities(int64_t raw) : rawValue(raw) {}
    constexpr AgentCapabilities(std::initializer_list<AgentCapabilities> flags) {
        for (auto flag : flags) rawValue |= flag.rawValue;
    }

    constexpr AgentCapabilities unionWith(AgentCapabilities other) const { return AgentCapabilities(rawValue | other.rawValue); }
    constexpr AgentCapabilities intersection(AgentCapabilities other) const { return AgentCapabilities(rawValue & other.rawValue); }
    constexpr AgentCapabilities symmetricDifference(AgentCapabilities other) const {
        return AgentCapabilities(rawValue ^ other.rawValue);
    }
    constexpr AgentCapabilities subtracting(AgentCapabilities other) const { return AgentCapabilities(rawValue & ~other.rawValue); }

    constexpr bool contains(AgentCapabilities member) const { return (rawValue & member.rawValue) == member.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool isSubset(AgentCapabilities other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isSuperset(AgentCapabilities other) const { return other.isSubset(*this); }
    constexpr bool isDisjoint(AgentCapabilities other) const { return (rawValue & other.rawValue) == 0; }

    /// Adds `member`; true when it was not already there.
    constexpr bool insert(AgentCapabilities member) {
        bool inserted = !contains(member);
        rawValue |= member.rawValue;
        return inserted;
    }
    /// Removes `member`; what of it was there, or nothing.
    constexpr std::optional<AgentCapabilities> remove(AgentCapabilities member) {
        AgentCapabilities removed = intersection(member);
        rawValue &= ~member.rawValue;
        if (removed.isEmpty()) return std::nullopt;
        return removed;
    }
    /// Adds `member`; what of it was there before, or nothing.
    constexpr std::optional<AgentCapabilities> update(AgentCapabilities member) {
        AgentCapabilities present = intersection(member);
        rawValue |= member.rawValue;
        if (present.isEmpty()) return std::nullopt;
        return present;
    }

    friend constexpr AgentCapabilities operator|(AgentCapabilities a, AgentCapabilities b) { return a.unionWith(b); }
    friend constexpr AgentCapabilities operator&(AgentCapabilities a, AgentCapabilities b) { return a.intersection(b); }
    friend constexpr AgentCapabilities operator^(AgentCapabilities a, AgentCapabilities b) {
        return a.symmetricDifference(b);
    }

    constexpr bool operator==(const AgentCapabilities&) const = default;
};

inline constexpr AgentCapabilities AgentCapabilities::hooks{int64_t{1}};
inline constexpr AgentCapabilities AgentCapabilities::remoteApproval{int64_t{2}};
inline constexpr AgentCapabilities AgentCapabilities::resume{int64_t{4}};

} // namespace orvia
