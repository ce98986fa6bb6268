/*
 * Owns one logind inhibitor descriptor: moves hand it over and leave the source at -1, so only one
 * object closes it, and `take` fetches a new one over its own system bus connection.
 */
#include "OrviaBus/InhibitorLock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "OrviaBus/Logind.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

InhibitorLock::InhibitorLock(InhibitorLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

// The self-check keeps a self-move from closing the descriptor it would then keep.
InhibitorLock& InhibitorLock::operator=(InhibitorLock&& other) noexcept {
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

void InhibitorLock::release() {
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

// Each failure path returns a lock that is not held and, when `refusal` is given, stores why.
InhibitorLock InhibitorLock::take(const std::string& what, const std::string& why, std::string* refusal) {
    auto refuse = [&](std::string reason) {
        if (refusal) *refusal = std::move(reason);
        return InhibitorLock();
    };
    auto bus = BusConnection::open(BusKind::system);
    if (!bus) return refuse("no system bus");
    // D-Bus strings must be valid UTF-8; the reason may come from an agent.
    auto reply = bus->call(Logind::manager(), "Inhibit", "ssss", what.c_str(), "Orvia", UnicodeText::validUTF8(why).c_str(), "block");
    if (!reply) return refuse(bus->lastFailure());
    int received = -1;
    if (sd_bus_message_read(reply.get(), "h", &received) < 0 || received < 0)
        return refuse("logind's answer carried no lock");
    // The reply owns the descriptor it carried and closes it with the message.
    int own = ::fcntl(received, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return refuse(std::error_code(errno, std::generic_category()).message());
    return InhibitorLock(own);
}

} // namespace orvia
