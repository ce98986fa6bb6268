#include "OrviaKit/TerminationSignals.hpp"

#include <pthread.h>

namespace orvia::TerminationSignals {

sigset_t block() {
    sigset_t termination;
    ::sigemptyset(&termination);
    ::sigaddset(&termination, SIGTERM);
    ::sigaddset(&termination, SIGINT);
    ::sigaddset(&termination, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &termination, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return termination;
}

} // namespace orvia::TerminationSignals
