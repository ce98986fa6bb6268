#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvia {

/// The application's command line. An option with nothing after it is
/// ignored; "--render-icon" wins over "--snapshot", and either stops the
/// application from running.
struct LaunchOptions {
    std::optional<std::string> renderIcon;
    std::optional<std::string> snapshot;
    /// The window to open shortly after launch.
    std::optional<std::string> open;

    /// `arguments` without the program name.
    static LaunchOptions parse(const std::vector<std::string>& arguments);

    bool operator==(const LaunchOptions&) const = default;
};

} // namespace orvia
