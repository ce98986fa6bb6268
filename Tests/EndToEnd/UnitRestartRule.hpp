#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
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

/// How a command of a unit's (ExecStartPre=, ExecStopPost=) ran.
struct UnitCommandRun {
    /// How long it kept systemd from going on (seconds): the time it ran,
    /// and the rest it took, counted.
    double seconds = 0;
    /// The rest it took (seconds), or 0.
    double rest = 0;
    int status = 0;
    std::string err;
};

/// Runs a command of a unit with `environment` as systemd does, with a rest
/// counted rather than waited: a command that turns into `sleep N` is ended
/// there (as a stop ends it at once) and its N seconds are counted.
inline UnitCommandRun runUnitCommand(const std::vector<std::string>& command,
                                     const std::map<std::string, std::string>& environment) {
    std::atomic<pid_t> child{-1};
    std::atomic<bool> ended{false};
    std::atomic<double> rest{0};
    std::thread watch([&] {
        while (!ended) {
            if (const pid_t pid = child; pid > 0) {
                std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
                std::vector<std::string> words;
                for (std::string word; std::getline(file, word, '\0');) words.push_back(word);
                if (words.size() == 2 && std::filesystem::path(words[0]).filename() == "sleep") {
                    rest = std::stod(words[1]);
                    ::kill(-pid, SIGKILL);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto result = runChild(command, environment, "", {}, false, patience, [&](pid_t pid) { child = pid; });
    ended = true;
    watch.join();
    UnitCommandRun run;
    run.rest = rest;
    run.seconds = std::chrono::duration<double>(result.elapsed).count() + run.rest;
    run.status = run.rest > 0 ? 0 : result.status;
    run.err = result.err;
    if (run.status != 0) throw std::runtime_error("a command of the unit failed: " + result.err);
    return run;
}

/// `environment` with systemd's restart count of the unit (NRestarts) at
/// `count`, as the unit's commands ask for it (`systemctl --user show -p
/// NRestarts --value …`): a stand-in systemctl first on the PATH answers it.
/// systemd counts an automatic restart; a start asked for counts from 0 again.
inline std::map<std::string, std::string> withRestartCount(std::map<std::string, std::string> environment, int count) {
    const auto folder = std::filesystem::path(environment.at("HOME")) / ".stand-in-manager";
    std::filesystem::create_directories(folder);
    const auto program = folder / "systemctl";
    std::ofstream(program) << "#!/bin/sh\necho " << count << "\n";
    ::chmod(program.c_str(), 0755);
    environment["PATH"] = folder.string() + ":" + environment["PATH"];
    return environment;
}

/// How systemd runs the unit's ExecStartPre= (none when it has none).
inline UnitCommandRun startPre(const std::string& unit, const std::map<std::string, std::string>& environment) {
    const auto command = unitCommand(unitValue(unit, "ExecStartPre"));
    return command.empty() ? UnitCommandRun{} : runUnitCommand(command, environment);
}

/// How systemd runs the unit's ExecStopPost= after the main process ended
/// as `wait` says (a wait status), or, with none, after a stop that came
/// before the main process ran: SERVICE_RESULT, EXIT_CODE and EXIT_STATUS as
/// systemd 252 sets them.
inline UnitCommandRun stopPost(const std::string& unit, std::map<std::string, std::string> environment,
                               std::optional<int> wait) {
    const auto command = unitCommand(unitValue(unit, "ExecStopPost"));
    if (command.empty()) return {};
    if (!wait) {
        environment["SERVICE_RESULT"] = "success";
    } else if (WIFEXITED(*wait)) {
        const int status = WEXITSTATUS(*wait);
        environment["SERVICE_RESULT"] = status == 0 ? "success" : "exit-code";
        environment["EXIT_CODE"] = "exited";
        environment["EXIT_STATUS"] = std::to_string(status);
    } else {
        const int signal = WTERMSIG(*wait);
        const bool clean = signal == SIGHUP || signal == SIGINT || signal == SIGTERM || signal == SIGPIPE;
        environment["SERVICE_RESULT"] = clean ? "success" : WCOREDUMP(*wait) ? "core-dump" : "signal";
        environment["EXIT_CODE"] = WCOREDUMP(*wait) ? "dumped" : "killed";
        environment["EXIT_STATUS"] = ::sigabbrev_np(signal);
    }
    return runUnitCommand(command, environment);
}

/// Runs the unit's ExecStart= with `environment` to its end, as systemd
/// does (an exec that fails ends with 203, as systemd's own step does); its
/// wait status. What the program writes is dropped.
inline int runMain(const std::string& unit, const std::map<std::string, std::string>& environment) {
    const ExecArguments exec(unitCommand(unitValue(unit, "ExecStart")), environment);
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
    return wait;
}

/// How a wait status reads in a unit's restart rule: "203", "SIGKILL".
inline std::string ending(int wait) {
    return WIFEXITED(wait) ? std::to_string(WEXITSTATUS(wait)) : "SIG" + std::string(::sigabbrev_np(WTERMSIG(wait)));
}

/// What the service's starts came to under a unit's rule.
struct StartsUnderUnit {
    /// How many starts fell within the time given.
    int starts = 0;
    /// For each restart, how long after the end before its program was run
    /// again (seconds): the end's ExecStopPost=, RestartSec= and the next
    /// start's ExecStartPre=.
    std::vector<double> restartDelays;
    /// How each start ended: its exit status, or the signal that killed it ("SIGKILL").
    std::vector<std::string> endings;
    /// For each end, how long a stop asked for just then waits: systemd
    /// lets the end's ExecStopPost= finish first.
    std::vector<double> stopWaits;
};

/// The starts `unit` makes of its service in `seconds`, run for real as
/// systemd 252 runs a service of Type=simple: ExecStartPre=, then ExecStart=
/// with `environment`; when that ends, ExecStopPost=; then Restart=,
/// RestartPreventExitStatus= and RestartSec= decide whether, and when, the
/// next start comes. Time is counted rather than waited: a rest the
/// commands take and RestartSec= are added, not slept.
inline StartsUnderUnit startsUnderUnit(const std::string& unit, double seconds,
                                       const std::map<std::string, std::string>& environment) {
    const double restartSec = std::stod(unitValue(unit, "RestartSec"));
    StartsUnderUnit run;
    int restarts = 0;
    for (double now = startPre(unit, withRestartCount(environment, restarts)).seconds; now < seconds;) {
        ++run.starts;
        const auto began = std::chrono::steady_clock::now();
        const int wait = runMain(unit, environment);
        now += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        run.endings.push_back(ending(wait));
        const double after = stopPost(unit, withRestartCount(environment, restarts), wait).seconds;
        run.stopWaits.push_back(after);
        if (!restartedAfter(unit, run.endings.back())) break;
        // The next start's ExecStartPre= comes before its program runs.
        const double delay = restartSec + after + startPre(unit, withRestartCount(environment, ++restarts)).seconds;
        run.restartDelays.push_back(delay);
        now += delay;
    }
    return run;
}

/// What a restart asked for (`systemctl restart`) costs its caller while the
/// unit rests after a start that ended before its program ran, as systemd
/// 252 carries it out: the stop ends ExecStartPre= at once and waits for
/// ExecStopPost=; the start then waits for ExecStartPre= before it runs the
/// program. Nothing when the unit never rests.
struct RestartDuringRest {
    /// How long the stop waits (seconds).
    double stop = 0;
    /// How long the start that follows waits.
    double start = 0;
};

inline std::optional<RestartDuringRest> restartDuringRest(const std::string& unit,
                                                          const std::map<std::string, std::string>& environment) {
    // The first start, which ends; the automatic ones after it, until one rests.
    startPre(unit, withRestartCount(environment, 0));
    for (int start = 0; start < 3; ++start) {
        const int wait = runMain(unit, environment);
        stopPost(unit, withRestartCount(environment, start), wait);
        if (!restartedAfter(unit, ending(wait))) return std::nullopt;
        if (startPre(unit, withRestartCount(environment, start + 1)).rest > 0) {
            RestartDuringRest asked;
            asked.stop = stopPost(unit, environment, std::nullopt).seconds;
            asked.start = startPre(unit, withRestartCount(environment, 0)).seconds;
            return asked;
        }
    }
    return std::nullopt;
}

/// How long a start asked for waits (seconds) after a start that ended
/// before its program ran and a stop in the second before systemd's restart
/// (the hold-off, in which nothing of the unit runs), as systemd 252 carries
/// it out: the start asked for counts its restarts from 0 again.
inline double startAfterAStopInTheHoldOff(const std::string& unit, const std::map<std::string, std::string>& environment) {
    startPre(unit, withRestartCount(environment, 0));
    stopPost(unit, withRestartCount(environment, 0), runMain(unit, environment));
    return startPre(unit, withRestartCount(environment, 0)).seconds;
}

} // namespace orvia::testing
