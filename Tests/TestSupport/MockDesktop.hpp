#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport/PrivateBus.hpp"

namespace orvia::testing {

/// One inhibitor a desktop stand-in holds.
struct MockDesktopInhibitor {
    std::string application;
    std::string reason;
    /// The session manager's flags; 0 for the power manager, which has none.
    uint32_t flags = 0;
    /// The session manager's toplevel window id; 0 for the power manager.
    uint32_t toplevel = 0;

    bool operator==(const MockDesktopInhibitor&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const MockDesktopInhibitor& inhibitor) {
    return out << "{" << inhibitor.application << ", " << inhibitor.reason << ", flags " << inhibitor.flags
               << ", toplevel " << inhibitor.toplevel << "}";
}

/// python3-dbusmock stand-ins for a desktop session on a private session bus:
/// GNOME's session manager and a freedesktop power manager that keep their
/// inhibitors only while the caller's connection lives (as the real ones do),
/// GNOME's idle monitor and KDE's screen saver. The session manager refuses
/// what GNOME refuses (no application id, no reason, no flags); with
/// {"ignoring": true} it answers Inhibit with a cookie but counts nothing.
class MockDesktop {
public:
    static constexpr const char* sessionManagerName = "org.gnome.SessionManager";
    static constexpr const char* powerManagerName = "org.freedesktop.PowerManagement";
    static constexpr const char* idleMonitorName = "org.gnome.Mutter.IdleMonitor";
    static constexpr const char* screenSaverName = "org.freedesktop.ScreenSaver";

    explicit MockDesktop(PrivateBus& bus) : bus_(bus) {
        write("gnome_session_manager.py", sessionManagerTemplate);
        write("power_management.py", powerManagerTemplate);
        write("mutter_idle_monitor.py", idleMonitorTemplate);
        write("screen_saver.py", screenSaverTemplate);
    }

    std::size_t startSessionManager(const std::string& parameters = "{}") {
        return bus_.startMock(path("gnome_session_manager.py"), sessionManagerName, parameters);
    }
    /// `parameters`: {"answer_after": ms} answers Inhibit that late, as Xfce's
    /// and KDE's do while they start; {"object_after": ms} answers "no such
    /// object" until then, as they do between claiming the name and
    /// publishing the object; {"enforce_after": ms} enforces (lists, and
    /// counts in HasInhibit) an inhibitor it granted only that late, as KDE
    /// does about 5 s later. It lists what it enforces as KDE's policy agent
    /// does (ListInhibitions, of who and why) in the form of {"listed_as":
    /// "a(ss)"} (the default) or "aas"; with "" it offers no list, as Xfce.
    std::size_t startPowerManager(const std::string& parameters = "{}") {
        return bus_.startMock(path("power_management.py"), powerManagerName, parameters);
    }
    /// `parameters`: {"milliseconds": n}, and {"answer_after": ms} to answer
    /// every call that late, as a busy desktop does.
    std::size_t startIdleMonitor(const std::string& parameters) {
        return bus_.startMock(path("mutter_idle_monitor.py"), idleMonitorName, parameters);
    }
    /// `parameters`: {"milliseconds": n}, or {"unsupported": true} as KDE answers on Wayland.
    std::size_t startScreenSaver(const std::string& parameters) {
        return bus_.startMock(path("screen_saver.py"), screenSaverName, parameters);
    }

    std::vector<MockDesktopInhibitor> sessionInhibitors() {
        return list(sessionManagerName, "/org/gnome/SessionManager");
    }
    std::vector<MockDesktopInhibitor> powerInhibitors() {
        return list(powerManagerName, "/org/freedesktop/PowerManagement/Inhibit");
    }
    /// How often the last inhibitor held (for the power manager: enforced)
    /// was let go, leaving none.
    uint32_t sessionEmptied() { return emptied(sessionManagerName, "/org/gnome/SessionManager"); }
    uint32_t powerEmptied() { return emptied(powerManagerName, "/org/freedesktop/PowerManagement/Inhibit"); }
    /// The power manager's HasInhibit: whether it enforces any inhibitor.
    bool powerHasInhibit() {
        auto reply = bus_.call(powerManagerName, "/org/freedesktop/PowerManagement/Inhibit",
                               "org.freedesktop.PowerManagement.Inhibit", "HasInhibit", "");
        int has = 0;
        if (reply) sd_bus_message_read(reply.get(), "b", &has);
        return has != 0;
    }
    /// Seconds from the power manager's object appearing to the first
    /// inhibitor it granted, by its own clock; negative before both.
    double powerHeldAfterObject() {
        auto reply = bus_.call(powerManagerName, "/org/freedesktop/PowerManagement/Inhibit", "org.orvia.Test",
                               "HeldAfterObject", "");
        double seconds = -1;
        if (reply) sd_bus_message_read(reply.get(), "d", &seconds);
        return seconds;
    }
    /// How often a method was called, from the mock's call log ("power_management",
    /// "gnome_session_manager"...).
    std::size_t calls(const std::string& mock, const std::string& method) const {
        const std::string log = bus_.logText("mock-" + mock + "-calls"), word = " " + method + " ";
        std::size_t count = 0;
        for (auto at = log.find(word); at != std::string::npos; at = log.find(word, at + 1)) ++count;
        return count;
    }
    /// The session manager's "InhibitedActions", as GNOME's power daemon reads it.
    uint32_t inhibitedActions() {
        auto reply = bus_.call(sessionManagerName, "/org/gnome/SessionManager", "org.freedesktop.DBus.Properties",
                               "Get", "ss", sessionManagerName, "InhibitedActions");
        uint32_t flags = 0;
        if (reply) sd_bus_message_read(reply.get(), "v", "u", &flags);
        return flags;
    }

private:
    std::string path(const std::string& name) const { return (bus_.folder() / name).string(); }
    void write(const std::string& name, const char* text) const { std::ofstream(bus_.folder() / name) << text; }

    uint32_t emptied(const char* service, const char* objectPath) {
        auto reply = bus_.call(service, objectPath, "org.orvia.Test", "Emptied", "");
        uint32_t count = 0;
        if (reply) sd_bus_message_read(reply.get(), "u", &count);
        return count;
    }

    std::vector<MockDesktopInhibitor> list(const char* service, const char* objectPath) {
        std::vector<MockDesktopInhibitor> inhibitors;
        auto reply = bus_.call(service, objectPath, "org.orvia.Test", "ListInhibitors", "");
        if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(ssuu)") <= 0) return inhibitors;
        const char *application, *reason;
        uint32_t flags, toplevel;
        while (sd_bus_message_read(reply.get(), "(ssuu)", &application, &reason, &flags, &toplevel) > 0)
            inhibitors.push_back({application, reason, flags, toplevel});
        return inhibitors;
    }

    // Both inhibitor stand-ins drop an inhibitor when its caller leaves the bus.
    static constexpr const char* sessionManagerTemplate = R"py(import dbus
import dbus.service
from dbusmock import mockobject

BUS_NAME = 'org.gnome.SessionManager'
MAIN_OBJ = '/org/gnome/SessionManager'
MAIN_IFACE = 'org.gnome.SessionManager'
SYSTEM_BUS = False

def load(mock, parameters):
    mockobject.orvia_ignoring = parameters.get('ignoring', False)
    mockobject.orvia_inhibitors = {}
    mockobject.orvia_cookie = 0
    mockobject.orvia_emptied = 0
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({'InhibitedActions': dbus.UInt32(0)}, signature='sv'))

def _drop(cookie):
    if cookie in mockobject.orvia_inhibitors:
        del mockobject.orvia_inhibitors[cookie]
        if not mockobject.orvia_inhibitors:
            mockobject.orvia_emptied += 1

def _refresh(self):
    flags = 0
    for inhibitor in mockobject.orvia_inhibitors.values():
        flags |= inhibitor[2]
    self.props[MAIN_IFACE]['InhibitedActions'] = dbus.UInt32(flags)

def _fail(text):
    raise dbus.exceptions.DBusException(text, name='org.gnome.SessionManager.GeneralError')

@dbus.service.method(MAIN_IFACE, in_signature='susu', out_signature='u', sender_keyword='sender')
def Inhibit(self, app_id, toplevel, reason, flags, sender=None):
    if not app_id:
        _fail('Application ID not specified')
    if not reason:
        _fail('Reason not specified')
    if flags == 0:
        _fail('Invalid inhibit flags')
    mockobject.orvia_cookie += 1
    cookie = mockobject.orvia_cookie
    if not mockobject.orvia_ignoring:
        mockobject.orvia_inhibitors[cookie] = (str(app_id), str(reason), int(flags), int(toplevel))
        def gone(owner):
            if not owner and cookie in mockobject.orvia_inhibitors:
                _drop(cookie)
                _refresh(self)
        self.connection.watch_name_owner(sender, gone)
        _refresh(self)
    return dbus.UInt32(cookie)

@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='')
def Uninhibit(self, cookie):
    _drop(int(cookie))
    _refresh(self)

@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='b')
def IsInhibited(self, flags):
    return any(inhibitor[2] & flags for inhibitor in mockobject.orvia_inhibitors.values())

@dbus.service.method('org.orvia.Test', in_signature='', out_signature='a(ssuu)')
def ListInhibitors(self):
    return dbus.Array(list(mockobject.orvia_inhibitors.values()), signature='(ssuu)')

@dbus.service.method('org.orvia.Test', in_signature='', out_signature='u')
def Emptied(self):
    return dbus.UInt32(mockobject.orvia_emptied)
)py";

    static constexpr const char* powerManagerTemplate = R"py(import time
import dbus
import dbus.service
from gi.repository import GLib
from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.PowerManagement'
MAIN_OBJ = '/org/freedesktop/PowerManagement/Inhibit'
MAIN_IFACE = 'org.freedesktop.PowerManagement.Inhibit'
SYSTEM_BUS = False
POLICY_OBJ = '/org/kde/Solid/PowerManagement/PolicyAgent'
POLICY_IFACE = 'org.kde.Solid.PowerManagement.PolicyAgent'

def load(mock, parameters):
    # Every inhibitor granted, by cookie; of these, the ones enforced, in order.
    mockobject.orvia_inhibitors = {}
    mockobject.orvia_enforced = []
    mockobject.orvia_cookie = 0
    mockobject.orvia_answer_after = parameters.get('answer_after', 0)
    mockobject.orvia_enforce_after = parameters.get('enforce_after', 0)
    mockobject.orvia_object_at = time.monotonic() + parameters.get('object_after', 0) / 1000
    mockobject.orvia_first_held = None
    mockobject.orvia_emptied = 0
    listed_as = parameters.get('listed_as', 'a(ss)')
    if listed_as:
        mockobject.orvia_listed_as = listed_as
        mock.AddObject(POLICY_OBJ, POLICY_IFACE, {}, [('ListInhibitions', '', listed_as, _list)])

def _list(self):
    rows = [mockobject.orvia_inhibitors[cookie][:2] for cookie in mockobject.orvia_enforced]
    if mockobject.orvia_listed_as == 'aas':
        return dbus.Array([dbus.Array(row, signature='s') for row in rows], signature='as')
    return dbus.Array([dbus.Struct(row, signature='ss') for row in rows], signature='(ss)')

def _enforce(cookie):
    if cookie in mockobject.orvia_inhibitors and cookie not in mockobject.orvia_enforced:
        mockobject.orvia_enforced.append(cookie)

def _drop(cookie):
    mockobject.orvia_inhibitors.pop(cookie, None)
    if cookie in mockobject.orvia_enforced:
        mockobject.orvia_enforced.remove(cookie)
        if not mockobject.orvia_enforced:
            mockobject.orvia_emptied += 1

def _grant(self, application, reason, sender):
    mockobject.orvia_cookie += 1
    cookie = mockobject.orvia_cookie
    mockobject.orvia_inhibitors[cookie] = (str(application), str(reason), 0, 0)
    if mockobject.orvia_first_held is None:
        mockobject.orvia_first_held = time.monotonic()
    def gone(owner):
        if not owner:
            _drop(cookie)
    self.connection.watch_name_owner(sender, gone)
    delay = mockobject.orvia_enforce_after
    if not delay:
        _enforce(cookie)
    else:
        def late():
            _enforce(cookie)
            return False
        GLib.timeout_add(delay, late)
    return dbus.UInt32(cookie)

@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='u', sender_keyword='sender',
                     async_callbacks=('answer', 'fail'))
def Inhibit(self, application, reason, sender=None, answer=None, fail=None):
    if time.monotonic() < mockobject.orvia_object_at:
        fail(dbus.exceptions.DBusException('No such object path', name='org.freedesktop.DBus.Error.UnknownObject'))
        return
    delay = mockobject.orvia_answer_after
    if not delay:
        answer(_grant(self, application, reason, sender))
        return
    def late():
        answer(_grant(self, application, reason, sender))
        return False
    GLib.timeout_add(delay, late)

@dbus.service.method('org.orvia.Test', in_signature='', out_signature='d')
def HeldAfterObject(self):
    if mockobject.orvia_first_held is None:
        return -1.0
    return mockobject.orvia_first_held - mockobject.orvia_object_at

@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='')
def UnInhibit(self, cookie):
    _drop(int(cookie))

@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='b')
def HasInhibit(self):
    return bool(mockobject.orvia_enforced)

@dbus.service.method('org.orvia.Test', in_signature='', out_signature='a(ssuu)')
def ListInhibitors(self):
    return dbus.Array(list(mockobject.orvia_inhibitors.values()), signature='(ssuu)')

@dbus.service.method('org.orvia.Test', in_signature='', out_signature='u')
def Emptied(self):
    return dbus.UInt32(mockobject.orvia_emptied)
)py";

    static constexpr const char* idleMonitorTemplate = R"py(import dbus
import dbus.service
from gi.repository import GLib
from dbusmock import mockobject

BUS_NAME = 'org.gnome.Mutter.IdleMonitor'
MAIN_OBJ = '/org/gnome/Mutter/IdleMonitor/Core'
MAIN_IFACE = 'org.gnome.Mutter.IdleMonitor'
SYSTEM_BUS = False

def load(mock, parameters):
    mockobject.orvia_idle = parameters['milliseconds']
    mockobject.orvia_answer_after = parameters.get('answer_after', 0)

@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='t', async_callbacks=('answer', 'fail'))
def GetIdletime(self, answer=None, fail=None):
    idle = dbus.UInt64(mockobject.orvia_idle)
    delay = mockobject.orvia_answer_after
    if not delay:
        answer(idle)
        return
    def late():
        answer(idle)
        return False
    GLib.timeout_add(delay, late)
)py";

    static constexpr const char* screenSaverTemplate = R"py(import dbus

BUS_NAME = 'org.freedesktop.ScreenSaver'
MAIN_OBJ = '/org/freedesktop/ScreenSaver'
MAIN_IFACE = 'org.freedesktop.ScreenSaver'
SYSTEM_BUS = False

def load(mock, parameters):
    if parameters.get('unsupported'):
        code = "raise dbus.exceptions.DBusException('not supported', name='org.freedesktop.DBus.Error.NotSupported')"
    else:
        code = 'ret = dbus.UInt32(%d)' % parameters['milliseconds']
    mock.AddMethod(MAIN_IFACE, 'GetSessionIdleTime', '', 'u', code)
)py";

    PrivateBus& bus_;
};

} // namespace orvia::testing
