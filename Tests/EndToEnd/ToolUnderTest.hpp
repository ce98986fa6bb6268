#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"

namespace orvia::testing {

/// The built `orvia`, as the running program sees its own path (links resolved).
inline std::string toolPath() {
    return std::filesystem::canonical(ORVIA_TOOL_PATH).string();
}

/// Runs the built `orvia` with `arguments`.
inline ChildResult runTool(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                           const std::string& input = "") {
    std::vector<std::string> command{toolPath()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runChild(command, environment, input);
}

} // namespace orvia::testing
