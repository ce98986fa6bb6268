/*
 * Reads the user's session state from logind: `sessionsOf` filters logind's session list by uid,
 * `findSession` picks the graphical one or else the first, and `read` fetches the lid, idle and
 * lock properties on a connection kept between readings.
 */
#include "OrviaBus/LogindSession.hpp"

#include <algorithm>
#include <vector>

#include "OrviaBus/Logind.hpp"

namespace orvia {

namespace {

/// The object paths of `user`'s sessions, in logind's order.
std::vector<std::string> sessionsOf(BusConnection& bus, uid_t user) {
    std::vector<std::string> paths;
    auto reply = bus.call(Logind::manager(), "ListSessions", "");
    if (!reply) return paths;
    sd_bus_message* message = reply.get();
    // An empty or unreadable list gives no paths, so `read` then reports only the lid.
    if (sd_bus_message_enter_container(message, 'a', "(susso)") <= 0) return paths;
    const char *id, *name, *seat, *path;
    uint32_t uid = 0;
    // Each entry is id, uid, user name, seat and object path; only the uid and path are used.
    while (sd_bus_message_read(message, "(susso)", &id, &uid, &name, &seat, &path) > 0) {
        if (uid == user) paths.emplace_back(path);
    }
    return paths;
}

} // namespace

std::optional<std::string> LogindSession::findSession(BusConnection& bus) const {
    auto paths = sessionsOf(bus, user_);
    if (paths.empty()) return std::nullopt;
    // Each session's Type is read in turn, stopping at the first x11 or wayland one.
    auto graphical = std::find_if(paths.begin(), paths.end(), [&](const std::string& path) {
        auto type = bus.stringProperty(Logind::session(path), "Type");
        return type == "x11" || type == "wayland";
    });
    return graphical != paths.end() ? *graphical : paths.front();
}

LoginSessionReading LogindSession::read(Date now) {
    // After a failure `bus_` is empty and a fresh connection is tried; none gives a default
    // reading.
    if (!bus_) bus_ = BusConnection::open(BusKind::system);
    if (!bus_) return {};
    LoginSessionReading reading;
    reading.lidClosed = bus_->boolProperty(Logind::manager(), "LidClosed");
    if (auto path = findSession(*bus_)) {
        auto session = Logind::session(*path);
        // Idle time is set only while IdleHint is true, a missing hint counting as not idle; for
        // example, now at 1000 s and IdleSinceHint 940,000,000 µs gives 60 s.
        if (bus_->boolProperty(session, "IdleHint").value_or(false)) {
            // Microseconds of the wall clock; a "since" ahead of `now` is no idle time.
            if (auto since = bus_->uint64Property(session, "IdleSinceHint"))
                reading.idleSeconds = std::max(0.0, secondsSince1970(now) - static_cast<double>(*since) / 1e6);
        }
        reading.screenLocked = bus_->boolProperty(session, "LockedHint").value_or(false);
    }
    // A connection that stalled or closed is dropped; the next reading reconnects.
    if (bus_->isBroken()) bus_.reset();
    return reading;
}

} // namespace orvia
