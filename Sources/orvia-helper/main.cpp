// orvia-helper: the root helper that keeps lid sleep off and updates deferred
// while the service asks for it, and gives both back on its own when the
// service falls silent or the machine gets hot or runs out of battery.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "OrviaHelper/AptUpdateSetting.hpp"
#include "OrviaHelper/Helper.hpp"
#include "OrviaHelper/HelperArguments.hpp"
#include "OrviaHelper/HelperService.hpp"
#include "OrviaHelper/SystemHelperMachine.hpp"
#include "OrviaKit/TerminationSignals.hpp"

using namespace orvia;

int main(int argc, char** argv) {
    // Root takes no path, bus address or option from whoever started it:
    // only the command line and root's own files count.
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::umask(022);

    // Every connection takes a descriptor until its peer is checked; the soft
    // limit systemd gives (1024) is far below what the helper may have.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // SIGHUP too: its default would end the helper with lid sleep still off.
    const sigset_t termination = TerminationSignals::block();

    const auto allowed = HelperArguments::allowedUIDs(std::vector<std::string>(argv + 1, argv + argc));
    SystemHelperMachine machine;
    AptUpdateSetting updates;
    auto helper = std::make_shared<Helper>(allowed, Helper::Parts{machine, updates, HelperStateFile(),
                                                                  HelperLog::standardOutput()});
    auto service = std::make_unique<HelperService>(helper, std::make_shared<DispatchQueue>("orvia.helper"));
    try {
        service->start();
    } catch (const std::exception& error) {
        std::printf("orvia-helper failed to start: %s\n", error.what());
        std::fflush(stdout);
        ::_exit(1);
    }

    while (true) {
        int signal = 0;
        if (::sigwait(&termination, &signal) != 0) continue;
        service->restoreForSignal();
        std::fflush(stdout);
        ::_exit(0);
    }
}
