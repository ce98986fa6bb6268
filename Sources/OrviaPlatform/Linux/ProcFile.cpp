#include "OrviaPlatform/Linux/ProcFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "OrviaFiles/FileDescriptor.hpp"

namespace orvia::ProcFile {

std::optional<std::string> read(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0) bytes.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0) return bytes;
        else if (errno != EINTR) return std::nullopt;
    }
}

} // namespace orvia::ProcFile
