#include "OrviaPlatform/DaemonInstaller.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "OrviaCore/UnicodeText.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaFiles/FileRemedy.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaPlatform/DetachedService.hpp"
#include "OrviaPlatform/Shell.hpp"

namespace orvia::DaemonInstaller {

namespace {

constexpr TimeInterval systemctlTimeout = 30;
/// The unit's name, as `unitName` gives it, for the unit's own commands.
constexpr std::string_view serviceUnit = "orviad.service";
constexpr TimeInterval libraryListTimeout = 5;
/// How often a start is looked at while it is awaited (microseconds).
constexpr useconds_t answerPoll = 200'000;

std::optional<Shell::Environment> systemctlEnvironment(const Options& options) {
    // systemctl finds the user's manager through XDG_RUNTIME_DIR, which a
    // shell started by su or sudo may lack while the folder is there.
    if (options.dirs.runtimeDir.empty()) return std::nullopt;
    return Shell::Environment{{"XDG_RUNTIME_DIR", options.dirs.runtimeDir.string()}};
}

void systemctl(const Options& options, std::vector<std::string> arguments, bool checked) {
    arguments.insert(arguments.begin(), "--user");
    if (checked) {
        Shell::check(options.systemctl, arguments, systemctlEnvironment(options), std::nullopt, systemctlTimeout);
        return;
    }
    try {
        Shell::run(options.systemctl, arguments, systemctlEnvironment(options), std::nullopt, systemctlTimeout);
    } catch (const std::exception&) {
        // Nothing to stop is the usual case here.
    }
}

/// The user's manager listens on this socket while it runs.
bool managerMayRun(const Options& options) {
    if (options.dirs.runtimeDir.empty()) return false;
    std::error_code ignored;
    return std::filesystem::exists(options.dirs.runtimeDir / "systemd/private", ignored);
}

/// systemctl's own words when it finds no manager to talk to ("Failed to
/// connect to bus: No medium found", "Failed to connect to user scope bus
/// via local transport: …").
bool foundNoManager(const ShellError& error) {
    return error.result().stderr.find("Failed to connect to") != std::string::npos;
}

/// The control groups a /proc entry lists; none when it cannot be read.
std::string cgroupsOf(const std::filesystem::path& entry) {
    try {
        return FileText::read(entry);
    } catch (const std::exception&) {
        return {};
    }
}

void writeUnit(const std::filesystem::path& daemonBinary, const Options& options) {
    const auto file = OrviaPaths::daemonUnitFile(options.dirs);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) throw fileFailure(error.value(), "cannot create", file.parent_path());
    AtomicFile::write(file, unit(daemonBinary).render(), 0644);
}

/// The unit file is there but is not the one `unit` writes for `daemonBinary`.
bool unitIsStale(const std::filesystem::path& daemonBinary, const Options& options) {
    try {
        const auto text = FileText::readIfPresent(OrviaPaths::daemonUnitFile(options.dirs));
        return text && *text != unit(daemonBinary).render();
    } catch (const std::exception&) {
        return true; // unreadable: replaced whole
    }
}

/// Runs `step` through systemd; false when no user manager answers.
bool throughSystemd(const Options& options, const std::function<void()>& step) {
    if (!managerMayRun(options)) return false;
    try {
        step();
        return true;
    } catch (const ShellError& error) {
        if (!foundNoManager(error)) throw;
        return false;
    }
}

/// What `systemctl --user enable` makes, made by hand where no manager runs:
/// the user's manager, once it starts (at the next log-in, or at boot with
/// lingering), starts the service.
void enableWithoutManager(const Options& options) {
    const auto link = wantsLink(options.dirs);
    std::error_code error;
    std::filesystem::create_directories(link.parent_path(), error);
    if (error) throw fileFailure(error.value(), "cannot create", link.parent_path());
    if (std::filesystem::read_symlink(link, error) == OrviaPaths::daemonUnitFile(options.dirs)) return;
    std::filesystem::remove(link, error);
    std::filesystem::create_symlink(OrviaPaths::daemonUnitFile(options.dirs), link, error);
    if (error) throw fileFailure(error.value(), "cannot create the link", link);
}

/// A copy started without supervision, which systemd's own would find
/// answering and leave running, is ended.
void stopUnsupervised(const Options& options) {
    const auto pid = DetachedService::servingProcess(options.dirs);
    if (pid && !runsUnderSystemd(*pid, options.dirs))
        DetachedService::stop(*pid, options.dirs);
}

/// What the user's manager recorded of the unit's last run: "ExecMainCode"
/// and "ExecMainStatus"; empty when no manager answers.
std::map<std::string, std::string> lastRun(const Options& options) {
    std::map<std::string, std::string> record;
    if (!managerMayRun(options)) return record;
    ShellResult shown;
    try {
        shown = Shell::run(options.systemctl,
                           {"--user", "show", unitName(options.dirs), "-p", "ExecMainCode", "-p", "ExecMainStatus"},
                           systemctlEnvironment(options), std::nullopt, systemctlTimeout);
    } catch (const std::exception&) {
        return record;
    }
    if (!shown.ok()) return record;
    std::istringstream lines(shown.stdout);
    for (std::string line; std::getline(lines, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            record[line.substr(0, equals)] = line.substr(equals + 1);
    return record;
}

/// The libraries the dynamic loader cannot find for `program`, as it lists
/// them when told to trace rather than run it; none when it finds them all
/// or cannot be asked. An argument goes with it: the service's program, should
/// the loader not be the one to read the variable, ends at once on one.
std::vector<std::string> missingLibraries(const std::filesystem::path& program) {
    ShellResult listed;
    try {
        listed = Shell::run(program.string(), {"--list-libraries"}, Shell::Environment{{"LD_TRACE_LOADED_OBJECTS", "1"}},
                            std::nullopt, libraryListTimeout);
    } catch (const std::exception&) {
        return {};
    }
    // "\tlibgone.so => not found"
    constexpr std::string_view notFound = " => not found";
    std::vector<std::string> missing;
    std::istringstream lines(listed.stdout);
    for (std::string line; std::getline(lines, line);) {
        if (!line.ends_with(notFound)) continue;
        line.resize(line.size() - notFound.size());
        line.erase(0, line.find_first_not_of(" \t"));
        if (!line.empty()) missing.push_back(line);
    }
    return missing;
}

/// What is wrong with `program`, as the kernel or systemd could not run it,
/// with what to run; found on the file as it is now.
std::optional<std::string> unrunnable(const std::filesystem::path& program) {
    if (auto cause = FileRemedy::programCause(program)) return UnicodeText::controlsEscaped(*cause);
    return std::nullopt;
}

/// What an exit status of a run of `program` that ended before it ran
/// means, with what to run; nothing for any other status.
std::optional<std::string> beforeItRan(int status, const std::filesystem::path& program) {
    const std::string restart = ", then run `orvia daemon restart`";
    if (status == 127) {
        const auto missing = missingLibraries(program);
        if (missing.empty())
            return "a library it needs cannot be loaded); `ldd " + UnicodeText::controlsEscaped(program.string()) +
                   "` names it: install the package that holds it" + restart;
        std::string names;
        for (const auto& name : missing) names += (names.empty() ? "" : ", ") + UnicodeText::controlsEscaped(name);
        return "a library it needs cannot be loaded: " + names + " is not found); install the package that holds " +
               (missing.size() == 1 ? "it" : "each") + " (`apt-file search " + UnicodeText::controlsEscaped(missing.front()) +
               "` names it)" + restart;
    }
    const std::string journal = "; `journalctl --user -u " + std::string(serviceUnit) + "` shows why";
    if (status == 126 || status == 203) {
        const std::string what = status == 126 ? "it cannot be executed" : "systemd could not execute it";
        std::error_code error;
        if (!std::filesystem::exists(program, error))
            return what + ": it is gone); run `orvia daemon install` from the Orvia you use now";
        if (auto cause = unrunnable(program)) return what + ": " + *cause + ")" + restart;
        return what + ")" + journal;
    }
    if (status >= 200 && status <= 245) return "systemd could not set up its start)" + journal;
    return std::nullopt;
}

/// Why `program` ended before it ran, with `status`, with what to run;
/// nothing for a status that does not say so.
std::optional<std::string> endedBeforeItRan(int status, const std::filesystem::path& program) {
    const auto meaning = beforeItRan(status, program);
    if (!meaning) return std::nullopt;
    return "its program " + UnicodeText::controlsEscaped(program.string()) + " ended before it ran, with status " +
           std::to_string(status) + " (" + *meaning;
}

/// The exit status of the unit's last run, as `record` holds it, when its
/// main process exited; nothing when it was killed, or has not run in this
/// start, or is not over.
std::optional<int> exitStatus(const std::map<std::string, std::string>& record) {
    const auto code = record.find("ExecMainCode"), status = record.find("ExecMainStatus");
    // 1: the main process exited (CLD_EXITED), as opposed to a signal.
    if (code == record.end() || status == record.end() || code->second != "1") return std::nullopt;
    int value = -1;
    std::istringstream(status->second) >> value;
    return value;
}

/// Why the unit's program ended before it ran, as `record` holds its last
/// run, or, while the start systemd is on has not run it yet (in the rest
/// before it, where systemd shows no status), as the unit's mark holds it;
/// with what to run. Nothing when it did not.
std::optional<std::string> endedBeforeItRan(const std::map<std::string, std::string>& record,
                                            const std::filesystem::path& program, const OrviaPaths::UserDirs& dirs) {
    if (const auto status = exitStatus(record)) return endedBeforeItRan(*status, program);
    const auto code = record.find("ExecMainCode");
    if (code != record.end() && code->second != "0" && !code->second.empty()) return std::nullopt;
    if (const auto marked = DaemonStart::restStatus(dirs)) return endedBeforeItRan(*marked, program);
    return std::nullopt;
}

/// How the unit's last run ended, as systemd recorded it; nothing while it
/// runs (or no manager answers).
std::optional<std::string> ending(const std::map<std::string, std::string>& record) {
    const auto code = record.find("ExecMainCode"), status = record.find("ExecMainStatus");
    if (code == record.end() || status == record.end() || code->second == "0" || code->second.empty())
        return std::nullopt;
    return code->second == "1" ? "with status " + status->second : "by signal " + status->second;
}

/// The words for a start that ended without answering.
std::runtime_error stoppedAsItStarted(const std::string& why) {
    return std::runtime_error("the background service stopped as it started: " + why);
}

/// Waits until the service systemd has just started answers. Throws, with
/// why and what to run, once the start ended without it (what the failed
/// start recorded, the unit's mark of a program that ended before it ran,
/// else what systemd recorded of its end) or once
/// `DetachedService::answerLimit` has passed.
void awaitAnswer(const std::filesystem::path& daemonBinary, const Options& options) {
    const auto deadline = std::chrono::steady_clock::now() + DetachedService::answerLimit;
    const std::string name = unitName(options.dirs);
    while (!DetachedService::isRunning(options.dirs)) {
        if (auto recorded = DaemonStart::recordedFailure(options.dirs)) throw stoppedAsItStarted(*recorded);
        // Left after this start began: systemd may already rest before the next.
        if (const auto marked = DaemonStart::restStatus(options.dirs))
            if (auto before = endedBeforeItRan(*marked, daemonBinary)) throw stoppedAsItStarted(*before);
        const auto run = lastRun(options);
        if (const auto ended = ending(run)) {
            // Its record is written before it ends.
            if (auto recorded = DaemonStart::recordedFailure(options.dirs)) throw stoppedAsItStarted(*recorded);
            if (auto before = endedBeforeItRan(run, daemonBinary, options.dirs)) throw stoppedAsItStarted(*before);
            throw stoppedAsItStarted("it ended " + *ended + "; `journalctl --user -u " + name + "` shows what it said");
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("the background service did not answer within " +
                                     std::to_string(DetachedService::answerLimit.count()) + " seconds; `systemctl --user status " +
                                     name + "` shows how it is");
        ::usleep(answerPoll);
    }
}

/// Starts through systemd as `step` does, then waits for the service to
/// answer: what an earlier start left (the unit's mark, and with it any rest
/// it still owes, and what that start recorded) is over, so that what this
/// one leaves is its own.
void startThroughSystemd(const std::filesystem::path& daemonBinary, const Options& options, const std::function<void()>& step) {
    DaemonStart::skipRest(options.dirs);
    DaemonStart::clearFailure(options.dirs);
    step();
    awaitAnswer(unitProgram(options.dirs).value_or(daemonBinary), options);
}

Outcome startAlone(const std::filesystem::path& daemonBinary, const Options& options) {
    enableWithoutManager(options);
    if (DetachedService::isRunning(options.dirs)) return Outcome::foundRunning;
    DetachedService::start(daemonBinary, options.dirs);
    return Outcome::startedAlone;
}

} // namespace

std::string unitName(const OrviaPaths::UserDirs& dirs) {
    return OrviaPaths::daemonUnitFile(dirs).filename().string();
}

std::filesystem::path wantsLink(const OrviaPaths::UserDirs& dirs) {
    const auto unitFile = OrviaPaths::daemonUnitFile(dirs);
    return unitFile.parent_path() / "default.target.wants" / unitFile.filename();
}

SystemdUnit unit(const std::filesystem::path& daemonBinary) {
    SystemdUnit unit;
    unit.description = "Orvia background service";
    unit.execStart = {std::filesystem::absolute(daemonBinary).lexically_normal().string()};
    // The service writes its log itself, once it has judged the file; what
    // it says on its output goes to the manager's journal.
    unit.wantedBy = "default.target"; // as `wantsLink` has it
    // Nothing holds the computer awake until the service runs again. With no
    // start limit a service that keeps crashing starts once a second at most,
    // and is never left stopped. A start that cannot succeed says why and is
    // left stopped: the next one would end the same way.
    unit.restartSec = 1;
    // A start that ended before the service ran (its program gone, a library
    // it needs missing) would come back every second, for good: systemd's own
    // restart after it rests as long as the service rests after a failure of
    // its own. systemd's statuses for a start it could not carry out are 200
    // to 245; 126 and 127 are a program the kernel or the loader could not
    // run. The end only leaves a mark, so no stop waits on it (systemd waits
    // for ExecStopPost= before it stops or restarts anything); the rest comes
    // in ExecStartPre=, which a stop ends at once. The mark names the restart
    // count that systemd's automatic restart will have: a start asked for
    // (which starts the count again, or leaves it) does not rest. Any other
    // end of the program (a crash, a hang, a stop) takes the mark away and
    // goes on at once.
    const std::string mark = "m=\"$XDG_RUNTIME_DIR/" + std::string(DaemonStart::restMarkName) + "\"; ";
    const std::string restarts = "$(systemctl --user show -p NRestarts --value " + std::string(serviceUnit) + " 2>/dev/null)";
    unit.execStartPre = {"/bin/sh", "-c",
                         mark + "[ -n \"$XDG_RUNTIME_DIR\" ] && [ -f \"$m\" ] || exit 0; "
                                "read -r s n 2>/dev/null < \"$m\"; [ -n \"$n\" ] || exit 0; "
                                // Rested or not, this start owes no other.
                                "rm -f -- \"$m\" && (set -C; printf '%s\\n' \"$s\" > \"$m\") 2>/dev/null; "
                                "[ \"$n\" = '?' ] || [ \"$n\" = \"" + restarts + "\" ] || exit 0; "
                                "exec /bin/sleep " + std::to_string(DaemonStart::failureRest.count())};
    unit.execStopPost = {"/bin/sh", "-c",
                         mark + "[ -n \"$XDG_RUNTIME_DIR\" ] || exit 0; "
                                "case $SERVICE_RESULT:$EXIT_CODE:$EXIT_STATUS in "
                                "exit-code:exited:12[67]|exit-code:exited:2[0-3][0-9]|exit-code:exited:24[0-5]) "
                                "n=" + restarts + "; "
                                // Unknown: whatever start comes next rests.
                                "case $n in ''|*[!0-9]*) n='?';; *) n=$((n + 1));; esac; "
                                "rm -rf -- \"$m\" && (set -C; printf '%s %s\\n' \"$EXIT_STATUS\" \"$n\" > \"$m\") 2>/dev/null;; "
                                // The program ran, or was stopped while it did.
                                "*) [ -z \"$EXIT_CODE\" ] || rm -rf -- \"$m\";; esac; exit 0"};
    unit.restartPreventExitStatus.assign(DaemonStart::notRestarted.begin(), DaemonStart::notRestarted.end());
    return unit;
}

Outcome install(const std::filesystem::path& daemonBinary, const Options& options) {
    // Rendered first: a unit that cannot be written stops everything before
    // the running service does.
    unit(daemonBinary).render();
    const std::string name = unitName(options.dirs);
    const bool managed = managerMayRun(options);
    if (managed) systemctl(options, {"disable", "--now", name}, false);
    writeUnit(daemonBinary, options);
    const bool started = managed && throughSystemd(options, [&] {
        systemctl(options, {"daemon-reload"}, true);
        // A copy started without supervision would keep systemd's own from running.
        DetachedService::stop(options.dirs);
        startThroughSystemd(daemonBinary, options, [&] { systemctl(options, {"enable", "--now", name}, true); });
    });
    return started ? Outcome::underSystemd : startAlone(daemonBinary, options);
}

void uninstall(const Options& options) {
    systemctl(options, {"disable", "--now", unitName(options.dirs)}, false);
    DaemonStart::skipRest(options.dirs);
    std::error_code ignored;
    // Without a manager the disable above did nothing: the link goes by hand.
    std::filesystem::remove(wantsLink(options.dirs), ignored);
    std::filesystem::remove(OrviaPaths::daemonUnitFile(options.dirs), ignored);
}

Outcome restart(const std::filesystem::path& daemonBinary, const Options& options) {
    if (throughSystemd(options, [&] {
            // A unit an earlier version wrote (its manager opening the log,
            // every exit restarted) is brought up to date first.
            if (unitIsStale(daemonBinary, options)) {
                writeUnit(daemonBinary, options);
                systemctl(options, {"daemon-reload"}, true);
            }
            stopUnsupervised(options);
            startThroughSystemd(daemonBinary, options,
                                [&] { systemctl(options, {"restart", unitName(options.dirs)}, true); });
        }))
        return Outcome::underSystemd;
    unit(daemonBinary).render();
    DetachedService::stop(options.dirs);
    writeUnit(daemonBinary, options);
    return startAlone(daemonBinary, options);
}

std::optional<std::filesystem::path> unitProgram(const OrviaPaths::UserDirs& dirs) {
    try {
        const auto text = FileText::readIfPresent(OrviaPaths::daemonUnitFile(dirs));
        if (!text) return std::nullopt;
        return SystemdUnit::program(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> programFault(const std::filesystem::path& program) {
    std::error_code error;
    if (!std::filesystem::exists(program, error)) return "is gone";
    if (!std::filesystem::is_regular_file(program, error) || ::access(program.c_str(), X_OK) != 0)
        return "is no program you can run";
    return std::nullopt;
}

std::optional<std::string> programProblem(const Options& options) {
    const auto program = unitProgram(options.dirs);
    if (!program) return std::nullopt;
    const std::string named = "its program " + UnicodeText::controlsEscaped(program->string());
    std::error_code error;
    if (!std::filesystem::exists(*program, error))
        return named + " is gone; run `orvia daemon install` from the Orvia you use now";
    // There, but not executable: what is wrong with it, and what mends it.
    if (programFault(*program))
        return named + " cannot run: " + unrunnable(*program).value_or("it is no program you can run") +
               ", then run `orvia daemon restart`";
    if (auto before = endedBeforeItRan(lastRun(options), *program, options.dirs)) return *before;
    return std::nullopt;
}

bool isInstalled(const OrviaPaths::UserDirs& dirs) {
    std::error_code ignored;
    return std::filesystem::exists(OrviaPaths::daemonUnitFile(dirs), ignored);
}

bool runsUnderSystemd(std::string_view cgroups, const OrviaPaths::UserDirs& dirs) {
    // One line per hierarchy, "id:controllers:path"; systemd puts a unit's
    // processes in a group named after the unit.
    const std::string suffix = "/" + unitName(dirs);
    while (!cgroups.empty()) {
        const std::size_t end = cgroups.find('\n');
        std::string_view line = cgroups.substr(0, end);
        cgroups = end == std::string_view::npos ? std::string_view() : cgroups.substr(end + 1);
        const std::size_t path = line.find(':', line.find(':') + 1);
        if (path != std::string_view::npos && line.substr(path + 1).ends_with(suffix)) return true;
    }
    return false;
}

bool runsUnderSystemd(pid_t pid, const OrviaPaths::UserDirs& dirs) {
    return runsUnderSystemd(cgroupsOf("/proc/" + std::to_string(pid) + "/cgroup"), dirs);
}

bool runsUnderSystemd(const OrviaPaths::UserDirs& dirs) {
    return runsUnderSystemd(cgroupsOf("/proc/self/cgroup"), dirs) ||
           startedAsUnit(std::getenv("INVOCATION_ID"), std::getenv("SYSTEMD_EXEC_PID"), ::getpid());
}

bool startedAsUnit(const char* invocationID, const char* execPid, pid_t pid) {
    return invocationID && *invocationID && execPid && std::string_view(execPid) == std::to_string(pid);
}

} // namespace orvia::DaemonInstaller
