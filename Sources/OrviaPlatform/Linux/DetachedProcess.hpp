#pragma once

#include <string>
#include <vector>

namespace orvia::DetachedProcess {

/// Starts `executable` (an absolute path) with `arguments` in a session of
/// its own, its standard streams on /dev/null, its signal mask empty and its
/// signal dispositions at their defaults, with no descriptor of this process
/// beyond the standard three, and this process's environment. It is never
/// waited for and leaves no zombie: an intermediate child starts it and
/// ends at once, so the program belongs to the system's reaper. Returns once
/// the program is running; throws std::system_error naming the executable
/// when it cannot be started.
void start(const std::string& executable, const std::vector<std::string>& arguments);

} // namespace orvia::DetachedProcess
