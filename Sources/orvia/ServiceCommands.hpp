#pragma once

#include <string>
#include <vector>

namespace orvia::ServiceCommands {

/// `daemon …`: installing and restarting the background service.
int daemon(const std::vector<std::string>& arguments);

/// `helper …`: installing and removing the privileged helper.
int helper(const std::vector<std::string>& arguments);

} // namespace orvia::ServiceCommands
