#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "OrviaBus/BusConnection.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/PrivateBus.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

/// What NameHasOwner told, once it has: whether the name is owned, or
/// nothing for an error.
struct Told {
    bool answered = false;
    std::optional<bool> owned;
};

int told(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto& result = *static_cast<Told*>(data);
    result.answered = true;
    int owned = 0;
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "b", &owned) > 0)
        result.owned = owned != 0;
    return 0;
}

int ignored(sd_bus_message*, void*, sd_bus_error*) { return 0; }

TEST(BusConnection, WhoOwnsANameIsToldHoweverLongTheConnectionWentUnread) {
    PrivateBus bus(PrivateBus::Kind::session);
    auto connection = BusConnection::connect(BusKind::session);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(eventually([&] { return connection->process() && connection->isReady(); }));

    Told result;
    auto slot = connection->watchName("org.freedesktop.DBus", &ignored, nullptr, &told, &result);
    ASSERT_TRUE(slot);
    // The answer comes at once, but nothing reads it until well past a
    // call's limit, as when the connection is read only at the next tick.
    std::this_thread::sleep_for(BusConnection::callLimit + std::chrono::milliseconds(500));
    ASSERT_TRUE(eventually([&] {
        connection->process();
        return result.answered;
    }));
    EXPECT_EQ(result.owned, true);
}

} // namespace
