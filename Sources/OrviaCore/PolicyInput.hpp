#pragma once

#include <variant>
#include <vector>

#include "OrviaCore/AgentEvent.hpp"
#include "OrviaCore/PolicySettings.hpp"
#include "OrviaCore/RunKey.hpp"
#include "OrviaCore/SystemSnapshot.hpp"
#include "OrviaCore/UserCommand.hpp"

namespace orvia {

/// The cases of `PolicyInput`; name them as `PolicyInput::Agent` and so on.
namespace PolicyInputCase {

/// One normalised hook event.
struct Agent {
    AgentEvent event;
    bool operator==(const Agent&) const = default;
};

/// A new reading of the machine.
struct System {
    SystemSnapshot snapshot;
    bool operator==(const System&) const = default;
};

/// File activity was seen for the run.
struct Progress {
    RunKey run;
    bool operator==(const Progress&) const = default;
};

/// The runs' processes are gone; they end in this order, in one decision,
/// however many they are.
struct ProcessExited {
    std::vector<RunKey> runs;
    bool operator==(const ProcessExited&) const = default;
};

/// The run's request was answered from the phone: its agent has the answer
/// and carries on.
struct Answered {
    RunKey run;
    bool operator==(const Answered&) const = default;
};

/// A person's command.
struct Command {
    UserCommand command;
    bool operator==(const Command&) const = default;
};

/// New policy settings.
struct Settings {
    PolicySettings settings;
    bool operator==(const Settings&) const = default;
};

/// The periodic tick.
struct Tick {
    bool operator==(const Tick&) const = default;
};

} // namespace PolicyInputCase

/// Everything that can happen to the engine. Lives in memory only.
struct PolicyInput : std::variant<PolicyInputCase::Agent, PolicyInputCase::System, PolicyInputCase::Progress,
                                  PolicyInputCase::ProcessExited, PolicyInputCase::Command, PolicyInputCase::Settings,
                                  PolicyInputCase::Tick, PolicyInputCase::Answered> {
    using Agent = PolicyInputCase::Agent;
    using System = PolicyInputCase::System;
    using Progress = PolicyInputCase::Progress;
    using ProcessExited = PolicyInputCase::ProcessExited;
    using Command = PolicyInputCase::Command;
    using Settings = PolicyInputCase::Settings;
    using Tick = PolicyInputCase::Tick;
    using Answered = PolicyInputCase::Answered;

    using variant::variant;

    bool operator==(const PolicyInput&) const = default;
};

} // namespace orvia
