#pragma once

#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/RunKey.hpp"

namespace orvia {

/// A button offered with an alert on the phone: tapping it sends `command`
/// back as if the user had typed it.
struct AlertAction {
    std::string label;
    std::string command;

    bool operator==(const AlertAction&) const = default;
};

/// A notification for the user, shown locally and sent to the phone as the
/// settings allow. Identified by `id`. Its texts are as they show: whoever
/// builds one writes the outside text in them (names, folders, commands, an
/// agent's words) as the terminal shows it (`UnicodeText::controlsEscaped`),
/// and a channel adds only its own markup.
struct Alert {
    enum class Level { info, warning, critical };
    /// The service decides delivery by the category's raw value.
    enum class Category {
        finished,
        permission,
        paused,
        resumed,
        battery,
        thermal,
        network,
        stuck,
        sleep,
        system,
        approval,
    };

    std::string id;
    std::string title;
    std::string body;
    Level level = Level::info;
    Category category = Category::system;
    std::optional<RunKey> run{};
    /// Always written, often empty.
    std::vector<AlertAction> actions{};
    /// For a finished turn: that turn's working time, which decides whether
    /// the phone hears about it.
    std::optional<TimeInterval> workSeconds{};

    bool operator==(const Alert&) const = default;
};

template <>
struct EnumCases<Alert::Level> {
    using L = Alert::Level;
    static constexpr std::array cases{
        std::pair{L::info, std::string_view("info")},
        std::pair{L::warning, std::string_view("warning")},
        std::pair{L::critical, std::string_view("critical")},
    };
};

template <>
struct EnumCases<Alert::Category> {
    using C = Alert::Category;
    static constexpr std::array cases{
        std::pair{C::finished, std::string_view("finished")},
        std::pair{C::permission, std::string_view("permission")},
        std::pair{C::paused, std::string_view("paused")},
        std::pair{C::resumed, std::string_view("resumed")},
        std::pair{C::battery, std::string_view("battery")},
        std::pair{C::thermal, std::string_view("thermal")},
        std::pair{C::network, std::string_view("network")},
        std::pair{C::stuck, std::string_view("stuck")},
        std::pair{C::sleep, std::string_view("sleep")},
        std::pair{C::system, std::string_view("system")},
        std::pair{C::approval, std::string_view("approval")},
    };
};

template <>
struct JSONCoder<AlertAction> {
    static Json encode(const AlertAction& action);
    static AlertAction decode(const Json& value);
};

template <>
struct JSONCoder<Alert> {
    static Json encode(const Alert& alert);
    static Alert decode(const Json& value);
};

} // namespace orvia
