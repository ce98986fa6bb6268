#include "OrviaHelper/HelperLog.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "OrviaFiles/FileRotation.hpp"

namespace orvia {

namespace {

bool sameFile(int a, int b) {
    struct stat first {}, second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

void HelperLog::rotateStandardOutput(std::uintmax_t bound) {
    std::fflush(stdout);
    // systemd sends standard error to the same file: it follows the move.
    const bool errorsAlongside = sameFile(STDOUT_FILENO, STDERR_FILENO);
    if (FileRotation::rotateOutput(STDOUT_FILENO, bound) && errorsAlongside) ::dup2(STDOUT_FILENO, STDERR_FILENO);
}

HelperLog HelperLog::standardOutput() {
    return HelperLog([] { return std::chrono::system_clock::now(); },
                     [](const std::string& line) {
                         rotateStandardOutput(rotationBound);
                         std::fwrite(line.data(), 1, line.size(), stdout);
                         std::fflush(stdout);
                     });
}

} // namespace orvia
