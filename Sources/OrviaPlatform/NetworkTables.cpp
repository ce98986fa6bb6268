/*
 * Decides reachability from a snapshot of the tables. An interface qualifies when it is up,
 * running, not loopback and has an address that is not link-local. The network is reachable when a
 * qualifying interface also has a unicast default route.
 */
#include "OrviaPlatform/NetworkTables.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace orvia {

bool NetworkTables::isLinkLocal(const std::string& address) {
    std::array<uint8_t, 16> bytes{};
    // `inet_pton` writes 4 bytes for IPv4 and 16 for IPv6 into the same buffer; 169.254.x.x is
    // link-local.
    if (::inet_pton(AF_INET, address.c_str(), bytes.data()) == 1) return bytes[0] == 169 && bytes[1] == 254;
    // fe80::/10 means the first byte is 0xfe and the second byte's top two bits are 10, so fe80
    // through febf match.
    if (::inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
    // Text that does not parse returns true, so it never makes an interface usable.
    return true;
}

bool NetworkTables::reachable() const {
    auto usable = [&](const Interface& interface) {
        if (!interface.up || !interface.running || interface.loopback) return false;
        return std::any_of(addresses.begin(), addresses.end(), [&](const Address& address) {
            return address.interfaceIndex == interface.index && !isLinkLocal(address.address);
        });
    };
    auto defaultRouteThrough = [&](int index) {
        return std::any_of(routes.begin(), routes.end(), [&](const Route& route) {
            if (route.prefixLength != 0 || !route.unicast) return false;
            const auto& through = route.interfaceIndexes;
            // A route that names no interface counts as leaving through every interface.
            return through.empty() || std::find(through.begin(), through.end(), index) != through.end();
        });
    };
    return std::any_of(interfaces.begin(), interfaces.end(), [&](const Interface& interface) {
        return usable(interface) && defaultRouteThrough(interface.index);
    });
}

} // namespace orvia
