/*
 * Exercises network reachability at three levels. The first is the pure rules of NetworkTables
 * over hand-built interface, address and route lists. The second is NetworkSensor's change
 * reporting, driven through a monitor whose handler the test calls directly. The third is the
 * system monitor: its lifetime is checked by counting this process's threads named orvia.network,
 * and its reports are checked inside a private network namespace changed with the ip command.
 * Waits are bounded by the patience and eventually helpers, so a missing report fails rather than
 * hangs.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OrviaPlatform/NetworkSensor.hpp"
#include "OrviaPlatform/NetworkTables.hpp"
#include "OrviaPlatform/Shell.hpp"
#include "TestSupport/Eventually.hpp"

using namespace orvia;

namespace {

using Interface = NetworkTables::Interface;
using Address = NetworkTables::Address;
using Route = NetworkTables::Route;

// A monitor the test drives by hand.
struct ManualMonitor : NetworkPathMonitor {
    // Stored by start, so the test can play the system's path reports by calling it.
    Handler handler;
    // Set by the destructor, which lets the test see when the sensor lets go of its monitor.
    bool* stopped;

    explicit ManualMonitor(bool* stoppedFlag) : stopped(stoppedFlag) {}
    ~ManualMonitor() override { *stopped = true; }
    void start(Handler h) override { handler = std::move(h); }
};

// The threads of this process named "orvia.network".
int networkThreads() {
    // Each entry of /proc/self/task is one thread of this process, and its comm file holds that
    // thread's name.
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "orvia.network") ++count;
    }
    return count;
}

} // namespace

TEST(NetworkTables, LinkLocalAddresses) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"169.254.10.1", true}, {"169.253.0.1", false}, {"192.168.1.20", false}, {"10.0.0.1", false}, {"fe80::1", true},
        {"febf::1", true},      {"fec0::1", false},     {"2001:db8::1", false},  {"nonsense", true},
    };
    for (const auto& [address, linkLocal] : cases) EXPECT_EQ(NetworkTables::isLinkLocal(address), linkLocal) << address;
}

TEST(NetworkTables, ReachableNeedsAUsableInterfaceWithADefaultRoute) {
    // As the cases use them, an Interface is index, up, running, loopback. An Address pairs an
    // interface index with its text. A Route lists interface indexes, then the prefix length (0
    // for a default route), then whether it is usable rather than unreachable.
    const Interface loopback{1, true, true, true};
    const Interface wifi{2, true, true, false};
    const Address loopbackAddress{1, "127.0.0.1"};
    const Address wifiAddress{2, "192.168.1.20"};
    const Route defaultViaWifi{{2}, 0, true};
    struct Case {
        const char* label;
        NetworkTables tables;
        bool reachable;
    };
    // Reachable needs an interface that is up, running and not loopback, holding an address that
    // is not link-local. It also needs a prefix-0 route, not marked unreachable, that names no
    // interface or names that one, alone or among others.
    const Case cases[] = {
        {"nothing", {}, false},
        {"connected", {{loopback, wifi}, {loopbackAddress, wifiAddress}, {defaultViaWifi}}, true},
        {"IPv6 only", {{wifi}, {{2, "fe80::1"}, {2, "2001:db8::20"}}, {{{2}, 0, true}}}, true},
        {"only loopback", {{loopback}, {loopbackAddress}, {{{1}, 0, true}}}, false},
        {"interface down", {{{2, false, false, false}}, {wifiAddress}, {defaultViaWifi}}, false},
        {"up but not running (no carrier)", {{{2, true, false, false}}, {wifiAddress}, {defaultViaWifi}}, false},
        {"link-local address only", {{wifi}, {{2, "169.254.3.4"}, {2, "fe80::2"}}, {defaultViaWifi}}, false},
        {"address on another interface", {{wifi}, {{3, "192.168.1.20"}}, {defaultViaWifi}}, false},
        {"no default route", {{wifi}, {wifiAddress}, {{{2}, 24, true}}}, false},
        {"default route through another interface", {{wifi}, {wifiAddress}, {{{3}, 0, true}}}, false},
        {"default route naming no interface", {{wifi}, {wifiAddress}, {{{}, 0, true}}}, true},
        {"multipath default route", {{wifi}, {wifiAddress}, {{{5, 2}, 0, true}}}, true},
        {"unreachable default route", {{wifi}, {wifiAddress}, {{{2}, 0, false}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.tables.reachable(), c.reachable);
    }
}

TEST(NetworkSensor, CallsOnChangeOncePerChange) {
    bool stopped = false;
    auto monitor = std::make_unique<ManualMonitor>(&stopped);
    ManualMonitor* driver = monitor.get();
    {
        NetworkSensor sensor(std::move(monitor));
        ASSERT_TRUE(driver->handler);
        EXPECT_TRUE(sensor.isReachable());

        std::vector<std::pair<bool, bool>> calls; // the value given, and what isReachable said meanwhile
        sensor.setOnChange([&](bool reachable) { calls.emplace_back(reachable, sensor.isReachable()); });
        // Starting from reachable, the reports true, false, false, true, true, false change the
        // state only at the second, fourth and sixth. So exactly three calls are expected: false,
        // true, false.
        for (bool satisfied : {true, false, false, true, true, false}) driver->handler(satisfied);
        // The second value of each pair shows that isReachable already holds the new value when
        // the callback runs.
        EXPECT_EQ(calls, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}, {false, false}}));
        EXPECT_FALSE(sensor.isReachable());
        // The monitor stays alive as long as the sensor does, and it is destroyed along with the
        // sensor.
        EXPECT_FALSE(stopped);
    }
    EXPECT_TRUE(stopped);
}

TEST(NetworkSensor, WatchesThisMachineOnItsOwnThreadUntilDestroyed) {
    std::mutex mutex;
    std::condition_variable called;
    std::vector<bool> values;
    {
        auto monitor = NetworkPathMonitor::system();
        monitor->start([&](bool satisfied) {
            std::lock_guard lock(mutex);
            values.push_back(satisfied);
            called.notify_all();
        });
        std::unique_lock lock(mutex);
        EXPECT_TRUE(called.wait_for(lock, orvia::testing::patience, [&] { return !values.empty(); }));
        // Exactly one watching thread runs while the monitor lives, and none runs once it is
        // destroyed.
        EXPECT_EQ(networkThreads(), 1);
    }
    EXPECT_EQ(networkThreads(), 0);

    // The sensor owns its monitor the same way.
    { NetworkSensor sensor; }
    EXPECT_EQ(networkThreads(), 0);
}

TEST(NetworkSensor, FollowsLinkAddressAndRouteChanges) {
    // In a network namespace of its own, so nothing of this machine's network is touched.
    const std::string ip = "/bin/ip";
    if (::access(ip.c_str(), X_OK) != 0) GTEST_SKIP() << "no ip command";
    // Network namespaces belong to each thread, so unsharing in a thread of its own leaves the
    // rest of the test process on the machine's network. Threads started from here inherit the new
    // namespace.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "needs root: a network namespace of its own (unshare CLONE_NEWNET)";
        }
        auto run = [&](std::vector<std::string> arguments) {
            ShellResult result = Shell::run(ip, arguments, std::nullopt, std::nullopt, 10);
            ASSERT_EQ(result.status, 0) << result.stderr;
        };
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<bool> calls;
        auto waitForCalls = [&](std::size_t count) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, orvia::testing::patience, [&] { return calls.size() >= count; });
        };
        NetworkSensor sensor;
        sensor.setOnChange([&](bool reachable) {
            std::lock_guard lock(mutex);
            calls.push_back(reachable);
            changed.notify_all();
        });
        // The fresh namespace holds only a loopback interface, and it is down.
        ASSERT_TRUE(orvia::testing::eventually([&] { return !sensor.isReachable(); }));
        {
            std::lock_guard lock(mutex);
            // Drops whatever the sensor reported while settling, so only changes caused by the
            // commands below are counted.
            calls.clear();
        }

        // A veth pair gives orvia0 a carrier once both ends are up, which a lone link would not
        // get.
        run({"link", "add", "orvia0", "type", "veth", "peer", "name", "orvia1"});
        run({"address", "add", "10.77.0.1/24", "dev", "orvia0"});
        run({"link", "set", "orvia1", "up"});
        run({"link", "set", "orvia0", "up"});
        // A default route through a link that is not running yet is refused, so wait for the carrier.
        EXPECT_TRUE(orvia::testing::eventually([&] {
            return Shell::run(ip, {"route", "add", "default", "dev", "orvia0"}, std::nullopt, std::nullopt, 10).ok();
        }));
        EXPECT_TRUE(waitForCalls(1));
        run({"route", "del", "default"});
        EXPECT_TRUE(waitForCalls(2));
        // With no default route, removing the address leaves the state unreachable, so it must not
        // bring a third call. The pause gives a wrong call time to arrive.
        run({"address", "flush", "dev", "orvia0"});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        std::lock_guard lock(mutex);
        EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    }).join();
}
