#pragma once

#include <string>
#include <vector>

namespace orvia::ServiceCommands {

/// `daemon install|restart`: puts the `orviad` beside this tool under the
/// user's systemd manager and starts it, or restarts it. Where no systemd
/// user manager runs, it starts (or restarts) the service itself, without
/// supervision, and says so.
int daemon(const std::vector<std::string>& arguments);

/// `helper install|uninstall`: installs the `orvia-helper` beside this tool
/// as a system service for the calling user, or removes it; asks for an
/// administrator's password unless run as root.
int helper(const std::vector<std::string>& arguments);

/// `setup`: connects every agent found, then installs and starts the service.
/// Goes on past a failing step and then fails.
int setup();

} // namespace orvia::ServiceCommands
