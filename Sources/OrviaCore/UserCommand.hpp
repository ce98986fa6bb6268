#pragma once

#include <optional>
#include <string>
#include <variant>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/RunKey.hpp"

namespace orvia {

/// The cases of `UserCommand`; name them as `UserCommand::PauseRun` and so on.
namespace UserCommandCase {

/// "pause": that run, or every run when absent.
struct PauseRun {
    std::optional<RunKey> run{};
    bool operator==(const PauseRun&) const = default;
};

/// "resume": that run, or every run when absent.
struct ResumeRun {
    std::optional<RunKey> run{};
    bool operator==(const ResumeRun&) const = default;
};

/// "forget": drop the run from the engine.
struct ForgetRun {
    RunKey run;
    bool operator==(const ForgetRun&) const = default;
};

/// "stayAwake": hold the machine awake until then; absent ends the hold.
struct StayAwake {
    std::optional<Date> until{};
    bool operator==(const StayAwake&) const = default;
};

/// "hold": keep the named hold until then; absent removes it.
struct Hold {
    std::string id;
    std::optional<Date> until{};
    bool operator==(const Hold&) const = default;
};

/// "setEnabled": turn the policy on or off.
struct SetEnabled {
    bool enabled = true;
    bool operator==(const SetEnabled&) const = default;
};

/// "sleepNow".
struct SleepNow {
    bool operator==(const SleepNow&) const = default;
};

} // namespace UserCommandCase

/// A command to the engine, from the menu, the phone or the service itself.
/// The one union of its family that travels between processes.
struct UserCommand : std::variant<UserCommandCase::PauseRun, UserCommandCase::ResumeRun, UserCommandCase::ForgetRun,
                                  UserCommandCase::StayAwake, UserCommandCase::Hold, UserCommandCase::SetEnabled,
                                  UserCommandCase::SleepNow> {
    using PauseRun = UserCommandCase::PauseRun;
    using ResumeRun = UserCommandCase::ResumeRun;
    using ForgetRun = UserCommandCase::ForgetRun;
    using StayAwake = UserCommandCase::StayAwake;
    using Hold = UserCommandCase::Hold;
    using SetEnabled = UserCommandCase::SetEnabled;
    using SleepNow = UserCommandCase::SleepNow;

    using variant::variant;

    bool operator==(const UserCommand&) const = default;
};

/// {"caseName": {payload}}: unlabelled payloads under "_0", labelled ones
/// under their labels, absent ones left out.
template <>
struct JSONCoder<UserCommand> {
    static Json encode(const UserCommand& command);
    static UserCommand decode(const Json& value);
};

} // namespace orvia
