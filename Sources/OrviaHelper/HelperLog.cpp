#include "OrviaHelper/HelperLog.hpp"

#include <chrono>
#include <cstdio>

namespace orvia {

HelperLog HelperLog::standardOutput() {
    return HelperLog([] { return std::chrono::system_clock::now(); },
                     [](const std::string& line) {
                         std::fwrite(line.data(), 1, line.size(), stdout);
                         std::fflush(stdout);
                     });
}

} // namespace orvia
