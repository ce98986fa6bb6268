#include "OrviaBus/Logind.hpp"

namespace orvia {

void Logind::suspend() {
    auto bus = BusConnection::open(BusKind::system);
    if (!bus) return;
    // sd-bus passes a Boolean as an int.
    bus->call(manager(), "Suspend", "b", 0);
}

} // namespace orvia
