// orvia: the command-line tool that the agents' hooks run on every event and
// that the menu application runs for installation work.

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaKit/OrviaVersion.hpp"
#include "orvia/Console.hpp"
#include "orvia/HookCommand.hpp"
#include "orvia/InstallCommands.hpp"
#include "orvia/OwnUser.hpp"
#include "orvia/ServiceCommands.hpp"
#include "orvia/StatusCommands.hpp"
#include "orvia/Usage.hpp"

using namespace orvia;

int main(int argc, char** argv) {
    // A reader that went away must not kill the tool halfway through a file edit.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return Usage::wrongArguments();
    const std::string& command = arguments[0];
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());

    if (command == "hook") return HookCommand::run(rest, std::chrono::system_clock::now());
    // Checked before anything is read or written: these commands set Orvia
    // up in the home of whoever runs them.
    if (command == "setup" || command == "install" || command == "uninstall" || command == "daemon") {
        std::string words = command;
        for (const auto& argument : rest) words += " " + argument;
        if (auto refusal = OwnUser::refusal(words)) {
            Console::error(*refusal + "\n");
            return 1;
        }
    }
    // Times are written as the user's time locale has them, as in the application.
    LocalTimeFormat::useTimeLocale(LocalTimeFormat::timeLocaleSetting());
    if (command == "daemon") return ServiceCommands::daemon(rest);
    if (command == "helper") return ServiceCommands::helper(rest);
    if (command == "report") return StatusCommands::report(rest, std::chrono::system_clock::now());

    if (command == "--version" || command == "--help" || command == "-h" || command == "setup" || command == "status") {
        if (!rest.empty()) return Usage::wrongArguments("wrong arguments for " + command);
        if (command == "setup") return ServiceCommands::setup();
        if (command == "status") return StatusCommands::status();
        if (command == "--version") Console::out(std::string(OrviaVersion::current) + "\n");
        else Console::out(Usage::text());
        return 0;
    }
    if (command == "install" || command == "uninstall") {
        if (rest.size() != 1) return Usage::wrongArguments("wrong arguments for " + command);
        if (command == "uninstall") return InstallCommands::uninstall(rest[0]);
        return rest[0] == "all" ? InstallCommands::installAll() : InstallCommands::install(rest[0]);
    }
    return Usage::wrongArguments("unknown command: " + command);
}
