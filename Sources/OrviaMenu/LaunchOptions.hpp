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
    /// "--help" or "-h": print the usage and leave.
    bool help = false;

    /// `arguments` without the program name.
    static LaunchOptions parse(const std::vector<std::string>& arguments);
    /// What "--help" prints.
    static std::string usage();
    /// Whether the environment names a display the application can open a
    /// window on (a Qt platform, an X display or a Wayland one).
    static bool displayNamed(const char* qtPlatform, const char* x11Display, const char* waylandDisplay);

    bool operator==(const LaunchOptions&) const = default;
};

} // namespace orvia
