#pragma once

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/NtfySettings.hpp"
#include "OrviaKit/TelegramSettings.hpp"

namespace orvia {

/// The phone channels and when they are used.
struct RemoteSettings {
    /// When alerts other than "finished" ones go to the phone.
    enum class NotifyWhen { always, away, never };

    TelegramSettings telegram;
    NtfySettings ntfy;
    NotifyWhen notifyWhen = NotifyWhen::away;
    /// How long phone messages still being sent may hold off sleep.
    TimeInterval deliverBeforeSleep = 15;
    bool notifyOnFinish = true;
    /// Least working time of a run for its "finished" alert to reach the phone.
    TimeInterval finishMinSeconds = 60;
    bool remoteApprovals = true;
    TimeInterval approvalTimeout = 600;

    bool anyConfigured() const { return telegram.isConfigured() || ntfy.isConfigured(); }

    bool operator==(const RemoteSettings&) const = default;
};

template <>
struct EnumCases<RemoteSettings::NotifyWhen> {
    static constexpr std::array cases{
        std::pair{RemoteSettings::NotifyWhen::always, std::string_view("always")},
        std::pair{RemoteSettings::NotifyWhen::away, std::string_view("away")},
        std::pair{RemoteSettings::NotifyWhen::never, std::string_view("never")},
    };
};

template <>
struct JSONCoder<RemoteSettings> {
    static Json encode(const RemoteSettings& settings);
    static RemoteSettings decode(const Json& value);
};

} // namespace orvia
