#include "OrviaBus/DesktopSession.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>

#include "OrviaBus/BusConnection.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

const BusObject sessionManager{"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager"};
const BusObject powerManager{"org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
                             "org.freedesktop.PowerManagement.Inhibit"};
const BusObject idleMonitor{"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                            "org.gnome.Mutter.IdleMonitor"};
const BusObject screenSaver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                            "org.freedesktop.ScreenSaver"};
const BusObject busDriver{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"};

/// The services whose coming and going the loop follows.
enum Watched { sessionManagerName, powerManagerName, idleMonitorName, screenSaverName, watchedCount };
const std::array<const BusObject*, watchedCount> watchedObjects{&sessionManager, &powerManager, &idleMonitor,
                                                                &screenSaver};

} // namespace

/// What only the session thread touches: the connection and what it holds.
struct DesktopSession::Loop {
    std::unique_ptr<BusConnection> bus;
    std::array<bool, watchedCount> present{};
    std::optional<uint32_t> sessionCookie;
    std::optional<uint32_t> powerCookie;
    bool sessionRefused = false;
    bool powerRefused = false;
    /// A service came or went since this was last cleared.
    bool ownersChanged = false;

    void connect() {
        bus = BusConnection::open(BusKind::session);
        if (!bus) return;
        // Matches first, then the owners: no change falls between the two.
        for (const auto* object : watchedObjects) {
            const std::string rule = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                                     object->service + "'";
            sd_bus_add_match_async(bus->handle(), nullptr, rule.c_str(), &Loop::ownerChanged, nullptr, this);
        }
        for (int i = 0; i < watchedCount; ++i) {
            auto reply = bus->call(busDriver, "NameHasOwner", "s", watchedObjects[i]->service.c_str());
            int owned = 0;
            present[i] = reply && sd_bus_message_read(reply.get(), "b", &owned) > 0 && owned != 0;
        }
    }

    /// The connection is gone, and with it everything it held.
    void disconnect() {
        bus.reset();
        present = {};
        sessionCookie.reset();
        powerCookie.reset();
    }

    static int ownerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
        auto& loop = *static_cast<Loop*>(self);
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
        for (int i = 0; i < watchedCount; ++i) {
            if (watchedObjects[i]->service != name) continue;
            loop.present[i] = after && *after;
            loop.ownersChanged = true;
            // A new owner, or none, holds nothing of ours: the inhibitor went with the old one.
            if (before && *before) {
                if (i == sessionManagerName) loop.sessionCookie.reset();
                if (i == powerManagerName) loop.powerCookie.reset();
            }
        }
        return 0;
    }

    /// Every message that has arrived; false when the connection broke.
    bool dispatch() {
        int result;
        while ((result = sd_bus_process(bus->handle(), nullptr)) > 0) {
        }
        return result >= 0 && !bus->isBroken();
    }

    std::optional<uint32_t> takeSessionInhibitor(const std::string& reason) {
        auto reply = bus->call(sessionManager, "Inhibit", "susu", applicationID, uint32_t{0}, reason.c_str(), suspendFlag);
        uint32_t cookie = 0;
        if (!reply || sd_bus_message_read(reply.get(), "u", &cookie) <= 0) return std::nullopt;
        // An answer is not yet a hold: the session manager must count it.
        auto check = bus->call(sessionManager, "IsInhibited", "u", suspendFlag);
        int inhibited = 0;
        if (!check || sd_bus_message_read(check.get(), "b", &inhibited) <= 0 || !inhibited) {
            bus->call(sessionManager, "Uninhibit", "u", cookie);
            return std::nullopt;
        }
        return cookie;
    }

    std::optional<uint32_t> takePowerInhibitor(const std::string& reason) {
        auto reply = bus->call(powerManager, "Inhibit", "ss", applicationID, reason.c_str());
        uint32_t cookie = 0;
        if (!reply || sd_bus_message_read(reply.get(), "u", &cookie) <= 0) return std::nullopt;
        return cookie;
    }

    /// Takes what is wanted and missing, releases what is held and not wanted.
    void reconcile(bool on, const std::string& reason) {
        const bool wantSession = on && present[sessionManagerName];
        if (wantSession && !sessionCookie) sessionCookie = takeSessionInhibitor(reason);
        if (!on && sessionCookie) {
            if (present[sessionManagerName]) bus->call(sessionManager, "Uninhibit", "u", *sessionCookie);
            sessionCookie.reset();
        }
        sessionRefused = wantSession && !sessionCookie;

        const bool wantPower = on && present[powerManagerName];
        if (wantPower && !powerCookie) powerCookie = takePowerInhibitor(reason);
        if (!on && powerCookie) {
            if (present[powerManagerName]) bus->call(powerManager, "UnInhibit", "u", *powerCookie);
            powerCookie.reset();
        }
        powerRefused = wantPower && !powerCookie;
    }

    std::optional<double> readIdle() {
        // GNOME's monitor counts in milliseconds on X11 and Wayland alike.
        if (present[idleMonitorName]) {
            auto reply = bus->call(idleMonitor, "GetIdletime", "");
            uint64_t milliseconds = 0;
            if (reply && sd_bus_message_read(reply.get(), "t", &milliseconds) > 0)
                return static_cast<double>(milliseconds) / 1000;
        }
        // KDE answers in milliseconds too, whatever the interface's name suggests.
        if (present[screenSaverName]) {
            auto reply = bus->call(screenSaver, "GetSessionIdleTime", "");
            uint32_t milliseconds = 0;
            if (reply && sd_bus_message_read(reply.get(), "u", &milliseconds) > 0)
                return static_cast<double>(milliseconds) / 1000;
        }
        return std::nullopt;
    }

    DesktopHoldState state() const {
        DesktopHoldState state;
        state.sessionManager = {present[sessionManagerName], sessionCookie.has_value(), sessionRefused};
        state.powerManager = {present[powerManagerName], powerCookie.has_value(), powerRefused};
        return state;
    }
};

DesktopSession::DesktopSession() : wakeDescriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
}

DesktopSession::~DesktopSession() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake();
    thread_.join();
    if (wakeDescriptor_ >= 0) ::close(wakeDescriptor_);
}

void DesktopSession::wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeDescriptor_, &one, sizeof one);
}

void DesktopSession::inhibit(bool on, const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (on != on_) ++switches_;
        on_ = on;
        // D-Bus strings must be valid UTF-8; the reason may name an agent's folder.
        reason_ = UnicodeText::validUTF8(reason);
        ++requests_;
    }
    wake();
}

bool DesktopSession::settle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const uint64_t wanted = requests_;
    return changed_.wait_for(lock, limit, [&] { return requestsDone_ >= wanted; });
}

DesktopHoldState DesktopSession::state() const {
    std::lock_guard lock(mutex_);
    DesktopHoldState state = state_;
    state.pending = switchesDone_ != switches_;
    return state;
}

std::optional<double> DesktopSession::idleSeconds(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const uint64_t asked = ++idleAsked_;
    lock.unlock();
    wake();
    lock.lock();
    if (changed_.wait_for(lock, limit, [&] { return idleAnswered_ >= asked; })) return idle_;
    // A desktop slower than `limit` this once: the answer to the request
    // before, when that one came; none once it falls further behind.
    if (idleAnswered_ + 1 == asked) return idle_;
    return std::nullopt;
}

void DesktopSession::run() {
    ::pthread_setname_np(::pthread_self(), "orvia.session");
    Loop loop;
    uint64_t requestsSeen = 0, idleSeen = 0;
    while (true) {
        bool on, stop;
        std::string reason;
        uint64_t requests, switches, idleAsked;
        {
            std::lock_guard lock(mutex_);
            on = on_;
            stop = stop_;
            reason = reason_;
            requests = requests_;
            switches = switches_;
            idleAsked = idleAsked_;
        }
        if (stop) on = false;
        const bool asked = requests != requestsSeen || idleAsked != idleSeen;
        // Connects only when asked for something, so a missing bus costs one try a request.
        if (!loop.bus && asked) loop.connect();
        if (loop.bus && !loop.dispatch()) loop.disconnect();
        if (loop.bus) loop.reconcile(on, reason);
        std::optional<double> idle;
        if (loop.bus && idleAsked != idleSeen) idle = loop.readIdle();
        // What arrived during those calls is handled now, and a service that
        // came back meanwhile gets its inhibitor without waiting.
        loop.ownersChanged = false;
        if (loop.bus && !loop.dispatch()) loop.disconnect();
        const bool again = loop.bus && loop.ownersChanged;
        requestsSeen = requests;
        idleSeen = idleAsked;
        {
            std::lock_guard lock(mutex_);
            state_ = loop.state();
            if (!loop.bus) state_.sessionManager.refused = state_.powerManager.refused = false;
            requestsDone_ = requests;
            switchesDone_ = switches;
            if (idleAsked > idleAnswered_) {
                idle_ = idle;
                idleAnswered_ = idleAsked;
            }
        }
        changed_.notify_all();
        if (stop) return;
        if (again) continue;

        std::array<pollfd, 2> wanted{pollfd{wakeDescriptor_, POLLIN, 0}, pollfd{-1, 0, 0}};
        int timeout = -1;
        if (loop.bus) {
            sd_bus* bus = loop.bus->handle();
            wanted[1] = {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0};
            uint64_t until = 0;
            if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                const uint64_t nowMicroseconds = uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
                timeout = until <= nowMicroseconds ? 0 : static_cast<int>((until - nowMicroseconds + 999) / 1000);
            }
        }
        if (::poll(wanted.data(), loop.bus ? 2 : 1, timeout) > 0 && (wanted[0].revents & POLLIN)) {
            uint64_t count = 0;
            [[maybe_unused]] auto read = ::read(wakeDescriptor_, &count, sizeof count);
        }
    }
}

} // namespace orvia
