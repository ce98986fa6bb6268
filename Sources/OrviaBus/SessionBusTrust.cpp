#include "OrviaBus/SessionBusTrust.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "OrviaKit/TrustRule.hpp"

namespace orvia::SessionBusTrust {

bool mayConnect() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Unset, sd-bus finds no bus; empty or relative, it would look in "/bus" or the working folder.
    if (!runtime) return true;
    const std::filesystem::path folder(runtime);
    return folder.is_absolute() && !TrustRule().distrust(folder, false);
}

bool daemonIsTrusted(sd_bus* bus) {
    const int fd = sd_bus_get_fd(bus);
    ucred peer{};
    socklen_t size = sizeof peer;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
    // An unconnected socket tells no process.
    return peer.pid > 0 && (peer.uid == ::geteuid() || peer.uid == 0);
}

} // namespace orvia::SessionBusTrust
