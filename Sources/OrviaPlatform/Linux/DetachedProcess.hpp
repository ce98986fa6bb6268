#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvia::DetachedProcess {

/// What the program starts with besides its arguments.
struct Options {
    /// Its working directory; empty: this process's.
    std::filesystem::path workingDirectory{};
    /// Set over this process's environment.
    std::map<std::string, std::string> environment{};
};

/// Starts `executable` (an absolute path) with `arguments` in a session of
/// its own, standard input, output and error on /dev/null, its signal mask empty and its
/// signal dispositions at their defaults, with no descriptor of this process
/// beyond the standard three. It is never waited for and leaves no zombie:
/// an intermediate child starts it and ends at once, so the program belongs
/// to the system's reaper. Returns its process id once it is running; throws
/// std::system_error naming the executable when it
/// cannot be started.
pid_t start(const std::string& executable, const std::vector<std::string>& arguments, const Options& options = {});

} // namespace orvia::DetachedProcess
