#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "EndToEnd/ServiceUnderTest.hpp"
#include "TestSupport/MockDesktop.hpp"
#include "TestSupport/MockLogind.hpp"

namespace orvia::testing {

/// The real service with logind's stand-in on a private system bus and a
/// desktop session on a private session bus; a test starts the desktop's
/// stand-ins it wants, then `launch`es the service.
struct ServiceOnMockBuses {
    void launch() {
        service.emplace(home, std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", logind.bus().address()},
                                                                 {"DBUS_SESSION_BUS_ADDRESS", session.address()}});
        ASSERT_TRUE(service->ready());
    }

    MockLogind logind;
    PrivateBus session{PrivateBus::Kind::session};
    MockDesktop desktop{session};
    ServiceHome home;
    std::optional<ServiceUnderTest> service;
};

} // namespace orvia::testing
