#include "OrviaMenu/LaunchOptions.hpp"

namespace orvia {

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    auto valueAfter = [&](const std::string& option) -> std::optional<std::string> {
        for (size_t i = 0; i + 1 < arguments.size(); ++i)
            if (arguments[i] == option) return arguments[i + 1];
        return std::nullopt;
    };
    options.renderIcon = valueAfter("--render-icon");
    options.snapshot = valueAfter("--snapshot");
    options.open = valueAfter("--open");
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h") options.help = true;
    return options;
}

std::string LaunchOptions::usage() {
    return "Usage: OrviaMenu [--open settings|report]\n"
           "       OrviaMenu --snapshot <folder>\n"
           "       OrviaMenu --render-icon <folder>\n"
           "\n"
           "Orvia's tray application: the agents' runs, approvals, settings and reports.\n"
           "Without a tray on the desktop its panel is an ordinary window; it moves into\n"
           "the tray when one appears.\n"
           "\n"
           "Options:\n"
           "  --open <window>         open the window \"settings\" or \"report\" after start\n"
           "                          (handed to the running application when there is one)\n"
           "  --snapshot <folder>     draw every screen from sample data as PNG files and exit\n"
           "  --render-icon <folder>  draw the application's icon set and exit\n"
           "  -h, --help              print this help and exit\n";
}

bool LaunchOptions::displayNamed(const char* qtPlatform, const char* x11Display, const char* waylandDisplay) {
    const auto named = [](const char* value) { return value && *value; };
    return named(qtPlatform) || named(x11Display) || named(waylandDisplay);
}

} // namespace orvia
