#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "TestSupport/ExecArguments.hpp"

namespace orvia::testing {

/// Whether systemd, reading `unit` as written, starts the service again after
/// it ended with the exit status or the signal `ending` names ("70", "SIGKILL"):
/// with Restart=always, unless RestartPreventExitStatus= lists it.
inline bool restartedAfter(const std::string& unit, const std::string& ending) {
    if (unit.find("\nRestart=always\n") == std::string::npos) return false;
    const std::string key = "\nRestartPreventExitStatus=";
    const auto at = unit.find(key);
    if (at == std::string::npos) return true;
    std::istringstream listed(unit.substr(at + key.size(), unit.find('\n', at + 1) - at - key.size()));
    for (std::string each; listed >> each;)
        if (each == ending) return false;
    return true;
}

/// The same for an end with `status` (128 and more: killed by signal
/// `status` - 128).
inline bool restartedUnder(const std::string& unit, int status) {
    return restartedAfter(unit, status >= 128 ? "SIG" + std::string(::sigabbrev_np(status - 128)) : std::to_string(status));
}

/// The value of `key` in `unit` (the text after "key=" on its line); empty
/// when the unit has no such line.
inline std::string unitValue(const std::string& unit, const std::string& key) {
    const std::string start = "\n" + key + "=";
    const auto at = unit.find(start);
    if (at == std::string::npos) return {};
    const auto from = at + start.size();
    return unit.substr(from, unit.find('\n', from) - from);
}

/// A command line of a unit as systemd reads it: "%%" is "%", words are
/// split at blanks, a word in double quotes keeps its blanks and takes the
/// C escapes (\\, \", \xNN), one in single quotes is taken as it is, and
/// then "$$" is "$". (No other specifier or variable is expected here.)
inline std::vector<std::string> unitCommand(const std::string& value) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    const auto dollars = [](std::string text) {
        for (std::size_t at = text.find("$$"); at != std::string::npos; at = text.find("$$", at + 1)) text.erase(at, 1);
        return text;
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '%') {
            if (i + 1 >= value.size() || value[i + 1] != '%') throw std::runtime_error("unexpected specifier: " + value);
            ++i;
        } else if (quote == '"' && c == '\\' && i + 1 < value.size()) {
            c = value[++i];
            if (c == 'x' && i + 2 < value.size()) {
                c = static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
        } else if (quote && c == quote) {
            quote = 0;
            continue;
        } else if (!quote && (c == '"' || c == '\'')) {
            quote = c;
            inWord = true;
            continue;
        } else if (!quote && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(dollars(word));
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord) words.push_back(dollars(word));
    return words;
}

/// What the service's starts came to under a unit's rule.
struct StartsUnderUnit {
    /// How many starts fell within the time given.
    int starts = 0;
    /// For each restart, how long after the end before it (seconds).
    std::vector<double> restartDelays;
    /// How each start ended: its exit status, or the signal that killed it ("SIGKILL").
    std::vector<std::string> endings;
};

/// The starts `unit` makes of its service in `seconds`, run for real as
/// systemd 252 runs a service of Type=simple: ExecStart= is started with
/// `environment` (an exec that fails ends with 203, as systemd's own step
/// does); when it ends, ExecStopPost= runs with SERVICE_RESULT, EXIT_CODE and
/// EXIT_STATUS as systemd sets them; then Restart=, RestartPreventExitStatus=
/// and RestartSec= decide whether, and when, the next start comes. Time is
/// counted rather than waited: an ExecStopPost= that lasts more than two
/// seconds is run again with a clock `speed` times as fast (libfaketime at
/// `faketime`, which shortens its sleeps) and its time scaled back, and
/// RestartSec= is added, not slept. What the program writes is dropped.
inline StartsUnderUnit startsUnderUnit(const std::string& unit, double seconds,
                                       const std::map<std::string, std::string>& environment,
                                       const std::string& faketime, double speed = 40) {
    const auto start = unitCommand(unitValue(unit, "ExecStart"));
    const auto stopPost = unitCommand(unitValue(unit, "ExecStopPost"));
    const double restartSec = std::stod(unitValue(unit, "RestartSec"));
    StartsUnderUnit run;
    for (double now = 0; now < seconds;) {
        ++run.starts;
        const ExecArguments exec(start, environment);
        const auto began = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execve(exec.program(), exec.argv(), exec.envp());
            ::_exit(203);
        }
        int wait = 0;
        while (::waitpid(pid, &wait, 0) < 0 && errno == EINTR) {
        }
        now += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

        auto post = environment;
        if (WIFEXITED(wait)) {
            const int status = WEXITSTATUS(wait);
            run.endings.push_back(std::to_string(status));
            post["SERVICE_RESULT"] = status == 0 ? "success" : "exit-code";
            post["EXIT_CODE"] = "exited";
            post["EXIT_STATUS"] = std::to_string(status);
        } else {
            const int signal = WTERMSIG(wait);
            run.endings.push_back("SIG" + std::string(::sigabbrev_np(signal)));
            const bool clean = signal == SIGHUP || signal == SIGINT || signal == SIGTERM || signal == SIGPIPE;
            post["SERVICE_RESULT"] = clean ? "success" : WCOREDUMP(wait) ? "core-dump" : "signal";
            post["EXIT_CODE"] = WCOREDUMP(wait) ? "dumped" : "killed";
            post["EXIT_STATUS"] = ::sigabbrev_np(signal);
        }
        double delay = restartSec;
        if (!stopPost.empty()) {
            // Timed as it runs when it ends within two seconds; else timed again
            // on the faster clock.
            auto ended = runChild(stopPost, post, "", {}, false, std::chrono::seconds(2));
            double took = std::chrono::duration<double>(ended.elapsed).count();
            if (ended.timedOut) {
                post["LD_PRELOAD"] = faketime;
                post["FAKETIME"] = "+0 x" + std::to_string(static_cast<int>(speed));
                ended = runChild(stopPost, post);
                took = std::chrono::duration<double>(ended.elapsed).count() * speed;
            }
            if (ended.status != 0) throw std::runtime_error("ExecStopPost failed: " + ended.err);
            delay += took;
        }
        if (!restartedAfter(unit, run.endings.back())) break;
        run.restartDelays.push_back(delay);
        now += delay;
    }
    return run;
}

} // namespace orvia::testing
