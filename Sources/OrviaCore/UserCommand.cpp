#include "OrviaCore/UserCommand.hpp"

#include "OrviaCore/Overloaded.hpp"

namespace orvia {

Json JSONCoder<UserCommand>::encode(const UserCommand& command) {
    return std::visit(
        Overloaded{
            [](const UserCommand::PauseRun& c) {
                return OrviaJSON::taggedCase("pause", JSONWriter().add("_0", c.run).json());
            },
            [](const UserCommand::ResumeRun& c) {
                return OrviaJSON::taggedCase("resume", JSONWriter().add("_0", c.run).json());
            },
            [](const UserCommand::ForgetRun& c) {
                return OrviaJSON::taggedCase("forget", JSONWriter().add("_0", c.run).json());
            },
            [](const UserCommand::StayAwake& c) {
                return OrviaJSON::taggedCase("stayAwake", JSONWriter().add("until", c.until).json());
            },
            [](const UserCommand::Hold& c) {
                return OrviaJSON::taggedCase("hold", JSONWriter().add("id", c.id).add("until", c.until).json());
            },
            [](const UserCommand::SetEnabled& c) {
                return OrviaJSON::taggedCase("setEnabled", JSONWriter().add("_0", c.enabled).json());
            },
            [](const UserCommand::SleepNow&) { return OrviaJSON::taggedCase("sleepNow"); },
        },
        command);
}

UserCommand JSONCoder<UserCommand>::decode(const Json& value) {
    auto [name, payload] = OrviaJSON::readTaggedCase(
        value, {"pause", "resume", "forget", "stayAwake", "hold", "setEnabled", "sleepNow"});
    if (name == "pause") return UserCommand::PauseRun{payload.optional<RunKey>("_0")};
    if (name == "resume") return UserCommand::ResumeRun{payload.optional<RunKey>("_0")};
    if (name == "forget") return UserCommand::ForgetRun{payload.required<RunKey>("_0")};
    if (name == "stayAwake") return UserCommand::StayAwake{payload.optional<Date>("until")};
    if (name == "hold") return UserCommand::Hold{payload.required<std::string>("id"), payload.optional<Date>("until")};
    if (name == "setEnabled") return UserCommand::SetEnabled{payload.required<bool>("_0")};
    return UserCommand::SleepNow{};
}

} // namespace orvia
