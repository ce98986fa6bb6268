#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "OrviaBus/DesktopAppearance.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/PrivateBus.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

/// A desktop portal that knows one setting, the colour scheme, with `value`
/// in a variant (`wrapped`: in two, as older portals answer).
const char* const portalTemplate = R"py(import dbus

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Settings'
SYSTEM_BUS = False

def load(mock, parameters):
    value = parameters['value']
    level = 2 if parameters['wrapped'] else 1
    kind = 'dbus.UInt32' if isinstance(value, int) else 'dbus.String'
    mock.AddMethod(MAIN_IFACE, 'Read', 'ss', 'v',
        "if args[0] != 'org.freedesktop.appearance' or args[1] != 'color-scheme':\n"
        "    raise dbus.exceptions.DBusException('no such setting', name='org.freedesktop.portal.Error.NotFound')\n"
        "ret = %s(%r, variant_level=%d)" % (kind, value, level))
)py";

} // namespace

TEST(DesktopAppearance, ColorSchemeFromThePortal) {
    TemporaryDirectory folder;
    const auto templatePath = folder.path() / "portal_settings.py";
    std::ofstream(templatePath) << portalTemplate;
    const struct {
        const char* parameters;
        ColorSchemePreference scheme;
    } cases[] = {
        {R"({"value": 1, "wrapped": true})", ColorSchemePreference::dark},
        {R"({"value": 2, "wrapped": true})", ColorSchemePreference::light},
        {R"({"value": 1, "wrapped": false})", ColorSchemePreference::dark},
        {R"({"value": 0, "wrapped": true})", ColorSchemePreference::none},
        {R"({"value": 9, "wrapped": false})", ColorSchemePreference::none},
        {R"({"value": "dark", "wrapped": false})", ColorSchemePreference::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        PrivateBus bus(PrivateBus::Kind::session);
        bus.startMock(templatePath.string(), "org.freedesktop.portal.Desktop", c.parameters);
        EXPECT_EQ(DesktopAppearance::colorScheme(), c.scheme);
    }
}

TEST(DesktopAppearance, NoPortalOrNoBusIsNoPreference) {
    {
        PrivateBus bus(PrivateBus::Kind::session);
        EXPECT_EQ(DesktopAppearance::colorScheme(), ColorSchemePreference::none);
    }
    TemporaryDirectory folder;
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder.path() / "bus").string()).c_str());
    EXPECT_EQ(DesktopAppearance::colorScheme(), ColorSchemePreference::none);
}
