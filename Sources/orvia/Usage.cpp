#include "orvia/Usage.hpp"

#include "orvia/Console.hpp"

namespace orvia::Usage {

std::string_view text() {
    return "usage: orvia <command>\n"
           "\n"
           "  hook --agent <kind>        report one agent hook event (payload on standard input)\n"
           "  setup                      connect every agent found and start the background service\n"
           "  install all                connect every agent found on this computer\n"
           "  install <kind>             connect one agent (claude, codex, grok)\n"
           "  uninstall <kind>           disconnect one agent\n"
           "  status                     show what the background service is doing\n"
           "  report [hours]             show what happened in the last hours (12 unless given)\n"
           "  daemon install|restart     install or restart the background service\n"
           "  helper install|uninstall   install or remove the privileged helper\n"
           "  --version                  print the version\n"
           "  --help                     print this text\n";
}

int wrongArguments(const std::string& problem) {
    if (!problem.empty()) Console::error("orvia: " + problem + "\n");
    Console::error(text());
    return wrongArgumentsStatus;
}

} // namespace orvia::Usage
