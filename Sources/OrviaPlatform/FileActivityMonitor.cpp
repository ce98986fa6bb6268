#include "OrviaPlatform/FileActivityMonitor.hpp"

namespace orvia {

const std::set<std::string>& FileActivityMonitor::noiseComponents() {
    static const std::set<std::string> names{".git",        "node_modules", ".build", "build", "dist",  "target",
                                             "DerivedData", "__pycache__",  ".next",  ".cache", ".venv"};
    return names;
}

bool FileActivityMonitor::countsAsActivity(std::string_view relative) {
    while (!relative.empty()) {
        auto slash = relative.find('/');
        std::string_view component = relative.substr(0, slash);
        if (!component.empty() && noiseComponents().contains(std::string(component))) return false;
        if (slash == std::string_view::npos) break;
        relative.remove_prefix(slash + 1);
    }
    return true;
}

} // namespace orvia
