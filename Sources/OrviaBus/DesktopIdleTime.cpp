#include "OrviaBus/DesktopIdleTime.hpp"

#include "OrviaBus/DesktopSession.hpp"

namespace orvia {

namespace {

const BusObject idleMonitor{"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                            "org.gnome.Mutter.IdleMonitor"};
const BusObject screenSaver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                            "org.freedesktop.ScreenSaver"};

} // namespace

DesktopIdleTime::DesktopIdleTime() {
    monitors_[0].object = &idleMonitor;
    monitors_[1].object = &screenSaver;
    for (auto& monitor : monitors_) monitor.owner = this;
}

void DesktopIdleTime::connect() {
    bus_ = BusConnection::connect(BusKind::session);
    if (!bus_) return;
    connectedAt_ = Clock::now();
    for (auto& monitor : monitors_)
        monitor.presence = bus_->watchName(monitor.object->service, &DesktopIdleTime::ownerChanged, this,
                                           &DesktopIdleTime::ownerKnown, &monitor);
}

void DesktopIdleTime::disconnect() {
    call_.reset();
    asked_ = nullptr;
    callCarried_ = false;
    for (auto& monitor : monitors_) {
        monitor.presence.reset();
        monitor.present = false;
    }
    bus_.reset();
}

int DesktopIdleTime::ownerKnown(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto& monitor = *static_cast<Monitor*>(data);
    monitor.presence.reset();
    int owned = 0;
    if (!sd_bus_message_is_method_error(reply, nullptr)) sd_bus_message_read(reply, "b", &owned);
    monitor.present = owned != 0;
    return 0;
}

int DesktopIdleTime::ownerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& self = *static_cast<DesktopIdleTime*>(data);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
    for (auto& monitor : self.monitors_)
        if (monitor.object->service == name) monitor.present = after && *after;
    return 0;
}

int DesktopIdleTime::answered(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto& self = *static_cast<DesktopIdleTime*>(data);
    // GNOME's monitor counts in milliseconds on X11 and Wayland alike; KDE
    // answers in milliseconds too, whatever the interface's name suggests.
    const bool gnome = self.asked_ == &self.monitors_[0];
    self.call_.reset();
    self.asked_ = nullptr;
    self.fresh_ = true;
    self.answer_.reset();
    if (sd_bus_message_is_method_error(reply, nullptr)) return 0;
    uint64_t milliseconds = 0;
    uint32_t shorter = 0;
    if (gnome ? sd_bus_message_read(reply, "t", &milliseconds) > 0 : sd_bus_message_read(reply, "u", &shorter) > 0)
        self.answer_ = static_cast<double>(gnome ? milliseconds : shorter) / 1000;
    return 0;
}

template <typename Done>
bool DesktopIdleTime::waitFor(Done done, Clock::time_point until) {
    while (true) {
        if (!bus_->process()) return false;
        if (done() || Clock::now() >= until) return true;
        bus_->wait(until);
    }
}

std::optional<double> DesktopIdleTime::seconds(std::chrono::milliseconds limit) {
    const auto now = Clock::now(), until = now + limit;
    if (!bus_ && (!lastConnect_ || now - *lastConnect_ >= DesktopSession::reconnectInterval)) {
        lastConnect_ = now;
        connect();
    }
    if (!bus_) return std::nullopt;
    // The first reading after connecting waits for the greeting and for who is there.
    auto known = [&] { return !monitors_[0].presence && !monitors_[1].presence; };
    if (!waitFor(known, until) || (!bus_->isReady() && now - connectedAt_ > BusConnection::callLimit)) {
        disconnect();
        return std::nullopt;
    }
    // An answer that came after the last reading gave up on it.
    const bool late = fresh_;
    fresh_ = false;
    // The connection is read only at readings, and sd-bus would expire a
    // call before reading a reply that came in time: calls carry no sd-bus
    // limit, and one still unanswered after the reading that followed its
    // own is given up and asked again.
    if (call_ && callCarried_) {
        call_.reset();
        asked_ = nullptr;
    }
    callCarried_ = call_ != nullptr;
    if (!call_) {
        const Monitor* target = nullptr;
        for (const auto& monitor : monitors_)
            if (!target && monitor.present) target = &monitor;
        if (!target) return std::nullopt;
        asked_ = target;
        const char* method = target == &monitors_[0] ? "GetIdletime" : "GetSessionIdleTime";
        call_ = bus_->send(*target->object, method, &DesktopIdleTime::answered, this, BusConnection::noLimit, "");
    }
    if (!waitFor([&] { return fresh_; }, until)) {
        disconnect();
        return std::nullopt;
    }
    if (fresh_) {
        fresh_ = false;
        lent_ = false;
        return answer_;
    }
    // A desktop slower than `limit` this once: the late answer, or else the
    // one before, stands in; none once it falls further behind.
    if (lent_ && !late) return std::nullopt;
    lent_ = true;
    return answer_;
}

} // namespace orvia
