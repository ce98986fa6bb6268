#include "orvia/ServiceCommands.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>

#include "OrviaCore/UnicodeText.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/DetachedService.hpp"
#include "OrviaPlatform/HelperInstaller.hpp"
#include "orvia/Console.hpp"
#include "orvia/InstallCommands.hpp"
#include "orvia/Usage.hpp"

namespace orvia::ServiceCommands {

namespace {

/// Runs `step`; a failure is told on standard error. Returns the exit status.
int attempt(const std::function<void()>& step) {
    try {
        step();
        return 0;
    } catch (const std::exception& error) {
        Console::error(std::string("orvia: ") + error.what() + "\n");
        return 1;
    }
}

/// The companion program `name` beside this tool that passes the trust rule
/// for the user `rule` serves, or an error naming where it was looked for
/// and each candidate passed over, with why: one that is there is not
/// "cannot find".
std::filesystem::path companion(const std::string& name, const TrustRule& rule = TrustRule()) {
    const auto beside = OrviaPaths::executableDir();
    auto search = OrviaPaths::findSibling(name, beside, OrviaPaths::installDir(), rule);
    if (search.program) return *search.program;
    std::string message = (search.skipped.empty() ? "cannot find " : "cannot use ") + name + " beside this tool (looked for " +
                          (beside / name).string() + ")";
    for (const auto& skipped : search.skipped) message += "; " + skipped;
    throw std::runtime_error(message);
}

/// The login name to give `loginctl enable-linger`.
std::string userName() {
    if (const char* user = std::getenv("USER"); user && *user) return user;
    if (const passwd* entry = ::getpwuid(::getuid())) return entry->pw_name;
    return std::to_string(::getuid());
}

/// One line: what was done, and how the service runs now.
std::string report(DaemonInstaller::Outcome outcome, const std::string& supervised, const std::string& alone) {
    using enum DaemonInstaller::Outcome;
    if (outcome == underSystemd) return supervised + "\n";
    const std::string done = outcome == foundRunning ? "The background service was running already" : alone;
    return done + "; it runs now without supervision, as no systemd user manager runs for you: `loginctl enable-linger " +
           userName() + "` (or logging in to a desktop) makes systemd start and restart it.\n";
}

int installDaemon() {
    return attempt([] {
        const auto program = companion("orviad");
        // The unit is written anew whatever it named before; one that named
        // a program gone (a build folder removed) is told of.
        const auto earlier = DaemonInstaller::unitProgram(OrviaPaths::UserDirs::current());
        const auto fault = earlier ? DaemonInstaller::programFault(*earlier) : std::nullopt;
        const auto outcome = DaemonInstaller::install(program);
        if (fault)
            Console::out("The service's unit named " + UnicodeText::controlsEscaped(earlier->string()) + ", which " + *fault +
                         "; it now starts " + UnicodeText::controlsEscaped(program.string()) + ".\n");
        Console::out(report(outcome,
                            "Started the background service (" +
                                DaemonInstaller::unitName(OrviaPaths::UserDirs::current()) + ").",
                            "Started the background service"));
    });
}

} // namespace

int daemon(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return Usage::wrongArguments("wrong arguments for daemon");
    if (arguments[0] == "install") return installDaemon();
    if (arguments[0] == "restart") return attempt([] {
        // Found before anything is stopped: with no program to start, the
        // running service is left alone.
        const auto program = companion("orviad");
        const bool wasRunning = DetachedService::isRunning(OrviaPaths::UserDirs::current());
        const auto outcome = DaemonInstaller::restart(program);
        const std::string done = wasRunning ? "Restarted the background service" : "Started the background service";
        Console::out(report(outcome, done + ".", done));
    });
    return Usage::wrongArguments("unknown daemon command: " + arguments[0]);
}

int helper(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return Usage::wrongArguments("wrong arguments for helper");
    if (arguments[0] == "install") return attempt([] {
        const uint32_t uid = HelperInstaller::installingUID();
        // Root runs what it installs: only a program of the user it serves, or root's.
        const auto binary = companion("orvia-helper", TrustRule(uid));
        Console::out(std::string(HelperInstaller::installPrompt) + "\n");
        HelperInstaller::install(binary, uid);
        Console::out("Installed the helper (" + std::string(HelperInstaller::unitName()) + ") for uid " + std::to_string(uid) +
                     ".\n");
    });
    if (arguments[0] == "uninstall") return attempt([] {
        Console::out(std::string(HelperInstaller::uninstallPrompt) + "\n");
        HelperInstaller::uninstall();
        Console::out("Removed the helper.\n");
    });
    return Usage::wrongArguments("unknown helper command: " + arguments[0]);
}

int setup() {
    const int agents = InstallCommands::installAll();
    const int service = installDaemon();
    return agents == 0 && service == 0 ? 0 : 1;
}

} // namespace orvia::ServiceCommands
