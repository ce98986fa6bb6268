#include "OrviaBus/DesktopAppearance.hpp"

#include <cstdint>

#include "OrviaBus/BusConnection.hpp"

namespace orvia {

namespace {

const BusObject portalSettings{"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                               "org.freedesktop.portal.Settings"};

constexpr uint32_t prefersDark = 1;
constexpr uint32_t prefersLight = 2;

} // namespace

ColorSchemePreference DesktopAppearance::colorScheme() {
    auto bus = BusConnection::open(BusKind::session, BusConnection::Clock::now() + limit);
    if (!bus) return ColorSchemePreference::none;
    auto reply = bus->call(portalSettings, "Read", "ss", "org.freedesktop.appearance", "color-scheme");
    if (!reply) return ColorSchemePreference::none;
    // Read answers the value in a variant; older portals wrap it in one more.
    for (int depth = 0; depth < 2; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(reply.get(), &type, &contents) <= 0 || type != 'v') break;
        if (sd_bus_message_enter_container(reply.get(), 'v', contents) <= 0) return ColorSchemePreference::none;
    }
    uint32_t value = 0;
    if (sd_bus_message_read(reply.get(), "u", &value) <= 0) return ColorSchemePreference::none;
    if (value == prefersDark) return ColorSchemePreference::dark;
    if (value == prefersLight) return ColorSchemePreference::light;
    return ColorSchemePreference::none;
}

} // namespace orvia
