#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "OrviaCore/Alert.hpp"
#include "OrviaCore/JournalEntry.hpp"
#include "OrviaCore/RunKey.hpp"

namespace orvia {

/// The cases of `Effect`; name them as `Effect::Freeze` and so on.
namespace EffectCase {

/// Stop that process of the run.
struct Freeze {
    RunKey run;
    int32_t pid = 0;
    bool operator==(const Freeze&) const = default;
};

/// Let that stopped process of the run continue.
struct Thaw {
    RunKey run;
    int32_t pid = 0;
    bool operator==(const Thaw&) const = default;
};

/// Deliver the alert.
struct RaiseAlert {
    Alert alert;
    bool operator==(const RaiseAlert&) const = default;
};

/// Append the entry to the journal.
struct AppendJournal {
    JournalEntry entry;
    bool operator==(const AppendJournal&) const = default;
};

/// Put the machine to sleep once the decision's plan is applied; the
/// reason goes to the log.
struct SleepNow {
    std::string reason;
    bool operator==(const SleepNow&) const = default;
};

} // namespace EffectCase

/// One thing the engine asks the service to do. Lives in memory only.
struct Effect : std::variant<EffectCase::Freeze, EffectCase::Thaw, EffectCase::RaiseAlert, EffectCase::AppendJournal,
                             EffectCase::SleepNow> {
    using Freeze = EffectCase::Freeze;
    using Thaw = EffectCase::Thaw;
    using RaiseAlert = EffectCase::RaiseAlert;
    using AppendJournal = EffectCase::AppendJournal;
    using SleepNow = EffectCase::SleepNow;

    using variant::variant;

    bool operator==(const Effect&) const = default;
};

} // namespace orvia
