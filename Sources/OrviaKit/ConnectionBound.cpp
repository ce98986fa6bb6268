#include "OrviaKit/ConnectionBound.hpp"

#include <sys/resource.h>

#include <algorithm>

namespace orvia {

std::size_t ConnectionBound::forOpenFileLimit(std::size_t openFileLimit) {
    const std::size_t reserved = std::max(reservedDescriptors, openFileLimit / 4);
    const std::size_t left = openFileLimit > reserved ? openFileLimit - reserved : 0;
    return std::clamp(left / descriptorsPerConnection, minConnections, maxConnections);
}

std::size_t ConnectionBound::forThisProcess() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return maxConnections;
    return forOpenFileLimit(static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 30)));
}

} // namespace orvia
