#include "orvia/Usage.hpp"

#include <iostream>

namespace orvia::Usage {

void print(std::ostream& out) {
    out << "usage: orvia <command>\n"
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
    if (!problem.empty()) std::cerr << "orvia: " << problem << "\n";
    print(std::cerr);
    return wrongArgumentsStatus;
}

} // namespace orvia::Usage
