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
    return options;
}

} // namespace orvia
