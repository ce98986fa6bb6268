#pragma once

#include <string>
#include <vector>

namespace orvia {

/// The kernel's interface, address and route tables, as much as
/// reachability needs of them.
struct NetworkTables {
    struct Interface {
        int index = 0;
        bool up = false;
        bool running = false;
        bool loopback = false;
        bool operator==(const Interface&) const = default;
    };
    struct Address {
        int interfaceIndex = 0;
        /// Numeric text, "192.168.1.20" or "2001:db8::1".
        std::string address;
        bool operator==(const Address&) const = default;
    };
    struct Route {
        /// The interfaces the route leaves through; empty when it names none.
        std::vector<int> interfaceIndexes;
        /// The destination prefix length: 0 for a default route.
        int prefixLength = 0;
        /// A route that forwards packets (not a blackhole, unreachable, local... route).
        bool unicast = true;
        bool operator==(const Route&) const = default;
    };

    std::vector<Interface> interfaces;
    std::vector<Address> addresses;
    std::vector<Route> routes;

    /// Reachable: an interface that is up and running, not the loopback,
    /// with an address that is not link-local, and a default route through it
    /// (or through no named interface).
    bool reachable() const;

    /// 169.254.0.0/16 and fe80::/10; text that is no address counts as link-local.
    static bool isLinkLocal(const std::string& address);
};

} // namespace orvia
