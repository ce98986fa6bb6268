#include "orvia/ServiceCommands.hpp"

#include <iostream>

namespace orvia::ServiceCommands {

namespace {

constexpr int unavailableStatus = 1;

} // namespace

// The service and helper installers are not part of this build yet; the
// commands are accepted so the menu application gets a readable answer.
int daemon(const std::vector<std::string>&) {
    std::cerr << "orvia: the service installer is not available yet\n";
    return unavailableStatus;
}

int helper(const std::vector<std::string>&) {
    std::cerr << "orvia: the helper installer is not available yet\n";
    return unavailableStatus;
}

} // namespace orvia::ServiceCommands
