#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EndToEnd/PrivateMachine.hpp"
#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaCore/JournalEntry.hpp"
#include "TestSupport/NeedsRoot.hpp"

namespace orvia::testing {
namespace {

/// The journal's guard entries as "reason detail".
std::vector<std::string> guardEntries(const ServiceHome& home) {
    std::vector<std::string> found;
    std::istringstream in(readFile(home.journal()));
    for (std::string line; std::getline(in, line);) {
        auto entry = OrviaJSON::decode<JournalEntry>(line);
        if (entry.kind == JournalEntry::Kind::guardTripped)
            found.push_back(entry.reason.value_or("") + " " + entry.detail.value_or(""));
    }
    return found;
}

TEST(ServiceOnAMachine, TheBatteryFloorTripsWhileTheSecondBatteryDrains) {
    // Unplugged, with an idle and nearly empty first battery (1.15 of 23 Wh)
    // beside a large second one that runs the machine (of 72 Wh).
    ORVIA_NEEDS_ROOT("a private mount namespace with the machine's batteries");
    PrivateMachine machine(PrivateMachine::Options{});
    machine.setSupply("AC", {{"type", "Mains"}, {"online", "0"}});
    machine.setSupply("BAT0",
                      {{"type", "Battery"}, {"status", "Unknown"}, {"energy_now", "1150000"}, {"energy_full", "23000000"}});
    const auto second = [&](const std::string& status, const std::string& energy) {
        machine.setSupply("BAT1",
                          {{"type", "Battery"}, {"status", status}, {"energy_now", energy}, {"energy_full", "72000000"}});
    };
    second("Discharging", "43200000");

    ServiceHome home;
    ServiceUnderTest service(home, {}, machine.command({servicePath()}));
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.request(hookLine("a", "promptSubmitted")), R"({"ok":{}})");
    const auto reads = [&](PowerSource source, int64_t percent) {
        return eventually([&] {
            auto system = status(service).system;
            return system.powerSource == source && system.batteryPercent == percent;
        });
    };
    // 44.35 of 95 Wh: on battery, above the 25 % floor, held awake.
    ASSERT_TRUE(reads(PowerSource::battery, 47)) << service.output();
    EXPECT_TRUE(status(service).plan.preventIdleSleep);

    // 15.55 of 95 Wh.
    second("Discharging", "14400000");
    EXPECT_TRUE(reads(PowerSource::battery, 16)) << service.output();
    EXPECT_TRUE(eventually([&] { return !status(service).plan.preventIdleSleep; }));
    EXPECT_TRUE(eventually([&] { return guardEntries(home) == std::vector<std::string>{"battery 16% <= 25%"}; }))
        << ::testing::PrintToString(guardEntries(home));

    // Plugged in, the guard lets go and the run holds the machine awake again.
    machine.setSupply("AC", {{"online", "1"}});
    second("Charging", "14400000");
    EXPECT_TRUE(reads(PowerSource::ac, 16)) << service.output();
    EXPECT_TRUE(eventually([&] { return status(service).plan.preventIdleSleep; }));
}

} // namespace
} // namespace orvia::testing
