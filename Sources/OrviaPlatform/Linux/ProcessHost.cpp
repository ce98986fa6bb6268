#include "OrviaPlatform/ProcessHost.hpp"

#include <cerrno>
#include <signal.h>

namespace orvia {

int ProcessHost::sendSystemSignal(int32_t pid, int signal) {
    if (pid <= 0) return EINVAL;
    return ::kill(pid, signal) == 0 ? 0 : errno;
}

} // namespace orvia
