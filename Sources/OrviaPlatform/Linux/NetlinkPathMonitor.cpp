// Network reachability on Linux: a netlink route socket on its own thread.
// Every link, address or route message makes it read the three tables again
// and decide afresh; bursts of messages are read together and decided once.
#include "OrviaPlatform/NetworkPathMonitor.hpp"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaKit/TimeoutRemainder.hpp"
#include "OrviaPlatform/NetworkTables.hpp"

namespace orvia {

namespace {

constexpr std::size_t bufferSize = 32768;

FileDescriptor routeSocket(uint32_t groups) {
    FileDescriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.get() < 0) return socket;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return FileDescriptor();
    return socket;
}

void addRoute(NetworkTables& tables, const nlmsghdr* message) {
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
    NetworkTables::Route entry;
    entry.prefixLength = route->rtm_dst_len;
    entry.unicast = route->rtm_type == RTN_UNICAST;
    int length = static_cast<int>(RTM_PAYLOAD(message));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
            int index = 0;
            std::memcpy(&index, RTA_DATA(attribute), sizeof index);
            entry.interfaceIndexes.push_back(index);
        } else if (attribute->rta_type == RTA_MULTIPATH) {
            int remaining = static_cast<int>(RTA_PAYLOAD(attribute));
            for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute)); RTNH_OK(hop, remaining);
                 remaining -= NLMSG_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
                entry.interfaceIndexes.push_back(hop->rtnh_ifindex);
            }
        }
    }
    tables.routes.push_back(std::move(entry));
}

void addAddress(NetworkTables& tables, const nlmsghdr* message) {
    const auto* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
    if (address->ifa_family != AF_INET && address->ifa_family != AF_INET6) return;
    std::optional<std::string> text;
    int length = static_cast<int>(IFA_PAYLOAD(message));
    for (const rtattr* attribute = IFA_RTA(address); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type != IFA_LOCAL && attribute->rta_type != IFA_ADDRESS) continue;
        std::size_t expected = address->ifa_family == AF_INET ? 4 : 16;
        if (RTA_PAYLOAD(attribute) < expected) continue;
        std::array<char, INET6_ADDRSTRLEN> buffer{};
        if (::inet_ntop(address->ifa_family, RTA_DATA(attribute), buffer.data(), buffer.size()) == nullptr) continue;
        // The local address wins over the peer address of a point-to-point link.
        if (!text || attribute->rta_type == IFA_LOCAL) text = buffer.data();
    }
    if (text) tables.addresses.push_back({static_cast<int>(address->ifa_index), *text});
}

void addInterface(NetworkTables& tables, const nlmsghdr* message) {
    const auto* interface = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    tables.interfaces.push_back({interface->ifi_index, (interface->ifi_flags & IFF_UP) != 0,
                                 (interface->ifi_flags & IFF_RUNNING) != 0,
                                 (interface->ifi_flags & IFF_LOOPBACK) != 0});
}

// One dump request answered in full; false when the kernel refused or went silent.
bool dump(int fd, uint16_t type, uint32_t sequence, NetworkTables& tables) {
    struct {
        nlmsghdr header;
        rtmsg body; // the largest of the three request bodies; unused bytes stay zero
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(type == RTM_GETROUTE  ? sizeof(rtmsg)
                                            : type == RTM_GETADDR ? sizeof(ifaddrmsg)
                                                                  : sizeof(ifinfomsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtm_family = AF_UNSPEC;
    if (resumingCall(fd, SO_SNDTIMEO, [&] { return ::send(fd, &request, request.header.nlmsg_len, 0); }) < 0)
        return false;

    alignas(nlmsghdr) std::array<char, bufferSize> buffer;
    while (true) {
        // Interrupted, each wait goes on with what is left of its two seconds.
        ssize_t received = resumingCall(fd, SO_RCVTIMEO, [&] { return ::recv(fd, buffer.data(), buffer.size(), 0); });
        if (received <= 0) return false;
        int length = static_cast<int>(received);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_seq != sequence) continue;
            if (message->nlmsg_type == NLMSG_DONE) return true;
            if (message->nlmsg_type == NLMSG_ERROR) return false;
            if (message->nlmsg_type == RTM_NEWLINK) addInterface(tables, message);
            if (message->nlmsg_type == RTM_NEWADDR) addAddress(tables, message);
            if (message->nlmsg_type == RTM_NEWROUTE) addRoute(tables, message);
        }
    }
}

std::optional<NetworkTables> readTables() {
    FileDescriptor socket = routeSocket(0);
    if (socket.get() < 0) return std::nullopt;
    timeval limit{2, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    NetworkTables tables;
    uint32_t sequence = 1;
    for (uint16_t type : {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE}) {
        if (!dump(socket.get(), type, sequence++, tables)) return std::nullopt;
    }
    return tables;
}

class NetlinkPathMonitor final : public NetworkPathMonitor {
public:
    ~NetlinkPathMonitor() override {
        if (thread_.joinable()) {
            uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(stop_.get(), &one, sizeof one);
            thread_.join();
        }
    }

    void start(Handler handler) override {
        if (thread_.joinable() || stop_.get() < 0) return;
        changes_ =
            routeSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
        if (changes_.get() < 0) return;
        thread_ = std::thread([this, handler = std::move(handler)] { watch(changes_.get(), handler); });
    }

private:
    void watch(int changes, const Handler& handler) {
        ::pthread_setname_np(::pthread_self(), "orvia.network");
        auto decide = [&] {
            if (auto tables = readTables()) handler(tables->reachable());
        };
        decide();
        alignas(nlmsghdr) std::array<char, bufferSize> buffer;
        while (true) {
            std::array<pollfd, 2> watched{pollfd{changes, POLLIN, 0}, pollfd{stop_.get(), POLLIN, 0}};
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (watched[1].revents != 0) return;
            bool changed = false;
            while (true) {
                ssize_t received = ::recv(changes, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (received < 0 && errno == EINTR) continue;
                // ENOBUFS: messages were lost, so something changed.
                if (received > 0 || (received < 0 && errno == ENOBUFS)) {
                    changed = true;
                    continue;
                }
                break;
            }
            if (changed) decide();
        }
    }

    FileDescriptor stop_{::eventfd(0, EFD_CLOEXEC)};
    FileDescriptor changes_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<NetworkPathMonitor> NetworkPathMonitor::system() {
    return std::make_unique<NetlinkPathMonitor>();
}

} // namespace orvia
