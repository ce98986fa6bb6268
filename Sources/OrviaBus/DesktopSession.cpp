#include "OrviaBus/DesktopSession.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "OrviaBus/BusConnection.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

const BusObject sessionManager{"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager"};
const BusObject powerManager{"org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
                             "org.freedesktop.PowerManagement.Inhibit"};
/// KDE's power manager lists the inhibitors it enforces on its policy agent,
/// asked under the same name so that the one granting them answers.
const BusObject powerManagerListing{"org.freedesktop.PowerManagement", "/org/kde/Solid/PowerManagement/PolicyAgent",
                                    "org.kde.Solid.PowerManagement.PolicyAgent"};

BusSlot noSlot() { return BusSlot(nullptr, &sd_bus_slot_unref); }

/// What a service that has claimed its name but not yet published its
/// object answers.
bool notReady(sd_bus_message* reply) {
    return sd_bus_error_has_names(sd_bus_message_get_error(reply), "org.freedesktop.DBus.Error.UnknownObject",
                                  "org.freedesktop.DBus.Error.UnknownMethod",
                                  "org.freedesktop.DBus.Error.UnknownInterface",
                                  "org.freedesktop.DBus.Error.ServiceUnknown") > 0;
}

/// Whether a ListInhibitions reply lists `application`'s inhibitor with
/// `reason`; nothing when it is an error or not a list. KDE has answered
/// a(ss), and aas since, each entry who then why.
std::optional<bool> lists(sd_bus_message* reply, const std::string& application, const std::string& reason) {
    if (sd_bus_message_is_method_error(reply, nullptr)) return std::nullopt;
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(reply, &type, &contents) <= 0 || type != SD_BUS_TYPE_ARRAY || !contents)
        return std::nullopt;
    const std::string entry = contents;
    char kind = 0;
    const char* fields = nullptr;
    if (entry == "(ss)") {
        kind = SD_BUS_TYPE_STRUCT;
        fields = "ss";
    } else if (entry == "{ss}") {
        kind = SD_BUS_TYPE_DICT_ENTRY;
        fields = "ss";
    } else if (entry == "as") {
        kind = SD_BUS_TYPE_ARRAY;
        fields = "s";
    } else {
        return std::nullopt;
    }
    if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, contents) <= 0) return std::nullopt;
    bool found = false;
    int entered = 0;
    while ((entered = sd_bus_message_enter_container(reply, kind, fields)) > 0) {
        std::vector<std::string> texts;
        int end = 0;
        while ((end = sd_bus_message_at_end(reply, 0)) == 0) {
            const char* text = nullptr;
            if (sd_bus_message_read_basic(reply, SD_BUS_TYPE_STRING, &text) <= 0) return std::nullopt;
            texts.emplace_back(text);
        }
        if (end < 0 || sd_bus_message_exit_container(reply) < 0) return std::nullopt;
        if (texts.size() >= 2 && texts[0] == application && texts[1] == reason) found = true;
    }
    if (entered < 0) return std::nullopt;
    return found;
}

} // namespace

/// What only the session thread touches: the connection and what it holds.
struct DesktopSession::Loop {
    /// One service that takes inhibitors.
    struct Inhibitor {
        Loop* loop = nullptr;
        const BusObject* object = nullptr;
        /// GNOME's session manager answers a cookie it may not count: it is checked.
        bool checked = false;
        const char* release = nullptr;
        /// Where it lists the inhibitors it enforces, if it may.
        const BusObject* listing = nullptr;
        bool present = false;
        Clock::time_point presentSince;
        /// NameHasOwner, until answered.
        BusSlot presence = noSlot();
        std::optional<uint32_t> cookie;
        /// Inhibit, or the session manager's check, in flight.
        BusSlot call = noSlot();
        std::optional<Clock::time_point> askedAt;
        /// A cookie the session manager has yet to confirm.
        std::optional<uint32_t> unchecked;
        std::optional<Clock::time_point> retryAt;
        bool refused = false;
        /// The reason `cookie` was granted with, and the one last asked for.
        std::string heldReason;
        std::string askedReason;
        /// The service refused an inhibitor with a new reason while the old
        /// one holds: asked again only when asked anew.
        bool renameRefused = false;
        /// The inhibitor with a new reason, granted while `cookie` still
        /// holds and kept beside it until the service lists it.
        std::optional<uint32_t> successor;
        std::string successorReason;
        Clock::time_point successorSince;
        /// ListInhibitions, until answered, and when to ask it next; neither
        /// once the service gave no list, which leaves it to the limit.
        BusSlot listCall = noSlot();
        std::optional<Clock::time_point> listAt;

        void dropSuccessor() {
            successor.reset();
            successorReason.clear();
            listCall.reset();
            listAt.reset();
        }

        /// Forgets what the connection or the service's last owner held.
        void forget() {
            dropSuccessor();
            cookie.reset();
            call.reset();
            askedAt.reset();
            unchecked.reset();
            retryAt.reset();
            refused = false;
            heldReason.clear();
            renameRefused = false;
        }
    };

    std::unique_ptr<BusConnection> bus;
    Clock::time_point connectedAt;
    std::array<Inhibitor, 2> inhibitors;
    /// What the caller wants, as the handlers see it.
    bool on = false;
    std::string reason;
    /// How long a replaced inhibitor is kept at most.
    std::chrono::milliseconds keepOldFor;

    explicit Loop(std::chrono::milliseconds keepOldFor) : keepOldFor(keepOldFor) {
        inhibitors[0].object = &sessionManager;
        inhibitors[0].checked = true;
        inhibitors[0].release = "Uninhibit";
        inhibitors[1].object = &powerManager;
        inhibitors[1].release = "UnInhibit";
        inhibitors[1].listing = &powerManagerListing;
        for (auto& inhibitor : inhibitors) inhibitor.loop = this;
    }

    /// Takes over a connection whose greeting may still be on its way.
    void adopt(std::unique_ptr<BusConnection> connection) {
        bus = std::move(connection);
        connectedAt = Clock::now();
        for (auto& inhibitor : inhibitors)
            inhibitor.presence =
                bus->watchName(inhibitor.object->service, &Loop::ownerChanged, this, &Loop::ownerKnown, &inhibitor);
    }

    /// The connection is gone, and with it everything it held.
    void disconnect() {
        for (auto& inhibitor : inhibitors) {
            inhibitor.forget();
            inhibitor.presence.reset();
            inhibitor.present = false;
        }
        bus.reset();
    }

    /// Handles what arrived; closes a connection the bus has dropped, or
    /// one whose greeting never came.
    void process() {
        if (!bus) return;
        if (!bus->process() || (!bus->isReady() && Clock::now() - connectedAt > BusConnection::callLimit))
            disconnect();
    }

    static void appeared(Inhibitor& inhibitor, bool present) {
        inhibitor.present = present;
        if (present) inhibitor.presentSince = Clock::now();
    }

    static int ownerKnown(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto& inhibitor = *static_cast<Inhibitor*>(data);
        inhibitor.presence.reset();
        int owned = 0;
        if (!sd_bus_message_is_method_error(reply, nullptr)) sd_bus_message_read(reply, "b", &owned);
        appeared(inhibitor, owned != 0);
        return 0;
    }

    static int ownerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
        auto& loop = *static_cast<Loop*>(data);
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
        for (auto& inhibitor : loop.inhibitors) {
            if (inhibitor.object->service != name) continue;
            // A new owner, or none, holds nothing of ours: the inhibitor went with the old one.
            if (before && *before) inhibitor.forget();
            appeared(inhibitor, after && *after);
        }
        return 0;
    }

    void release(Inhibitor& inhibitor, uint32_t cookie) {
        bus->send(*inhibitor.object, inhibitor.release, nullptr, nullptr, BusConnection::callLimit, "u", cookie);
    }

    void ask(Inhibitor& inhibitor) {
        inhibitor.retryAt.reset();
        inhibitor.askedAt = Clock::now();
        inhibitor.askedReason = reason;
        inhibitor.call =
            inhibitor.checked
                ? bus->send(*inhibitor.object, "Inhibit", &Loop::answered, &inhibitor, BusConnection::noLimit, "susu",
                            applicationID, uint32_t{0}, reason.c_str(), suspendFlag)
                : bus->send(*inhibitor.object, "Inhibit", &Loop::answered, &inhibitor, BusConnection::noLimit, "ss",
                            applicationID, reason.c_str());
    }

    /// The answer to Inhibit, however late: kept while the hold is still
    /// wanted, given back at once when not.
    static int answered(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto& inhibitor = *static_cast<Inhibitor*>(data);
        auto& loop = *inhibitor.loop;
        inhibitor.call.reset();
        inhibitor.askedAt.reset();
        uint32_t cookie = 0;
        if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &cookie) <= 0) {
            if (inhibitor.cookie) {
                inhibitor.renameRefused = true;
                return 0;
            }
            if (notReady(reply) && Clock::now() - inhibitor.presentSince < notReadyWindow)
                inhibitor.retryAt = Clock::now() + notReadyRetry;
            else
                inhibitor.refused = loop.on;
            return 0;
        }
        if (!loop.on) {
            loop.release(inhibitor, cookie);
            return 0;
        }
        if (!inhibitor.checked) {
            loop.hold(inhibitor, cookie);
            return 0;
        }
        // An answer is not yet a hold: the session manager must count it.
        inhibitor.unchecked = cookie;
        inhibitor.askedAt = Clock::now();
        inhibitor.call = loop.bus->send(*inhibitor.object, "IsInhibited", &Loop::checkAnswered, &inhibitor,
                                        BusConnection::noLimit, "u", suspendFlag);
        return 0;
    }

    static int checkAnswered(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto& inhibitor = *static_cast<Inhibitor*>(data);
        auto& loop = *inhibitor.loop;
        inhibitor.call.reset();
        inhibitor.askedAt.reset();
        const uint32_t cookie = inhibitor.unchecked.value_or(0);
        inhibitor.unchecked.reset();
        int inhibited = 0;
        if (!sd_bus_message_is_method_error(reply, nullptr)) sd_bus_message_read(reply, "b", &inhibited);
        if (!inhibited || !loop.on) {
            loop.release(inhibitor, cookie);
            if (inhibitor.cookie)
                inhibitor.renameRefused = loop.on;
            else
                inhibitor.refused = loop.on;
            return 0;
        }
        loop.hold(inhibitor, cookie);
        return 0;
    }

    /// Keeps a granted inhibitor; one it replaces, held with an older
    /// reason, is released only now that the new one holds, or, where the
    /// service lists what it enforces, once it lists the new one.
    void hold(Inhibitor& inhibitor, uint32_t cookie) {
        inhibitor.refused = false;
        inhibitor.renameRefused = false;
        if (inhibitor.cookie && *inhibitor.cookie != cookie && inhibitor.listing) {
            inhibitor.successor = cookie;
            inhibitor.successorReason = inhibitor.askedReason;
            inhibitor.successorSince = Clock::now();
            inhibitor.listAt = inhibitor.successorSince;
            return;
        }
        if (inhibitor.cookie && *inhibitor.cookie != cookie) release(inhibitor, *inhibitor.cookie);
        inhibitor.cookie = cookie;
        inhibitor.heldReason = inhibitor.askedReason;
    }

    /// The successor takes the old inhibitor's place, which is let go.
    void replace(Inhibitor& inhibitor) {
        if (inhibitor.cookie) release(inhibitor, *inhibitor.cookie);
        inhibitor.cookie = inhibitor.successor;
        inhibitor.heldReason = inhibitor.successorReason;
        inhibitor.dropSuccessor();
    }

    /// Reads the service's list while a successor waits to be listed; past
    /// the limit it takes the old one's place anyway.
    void awaitListing(Inhibitor& inhibitor, Clock::time_point now) {
        if (now - inhibitor.successorSince >= keepOldFor) {
            replace(inhibitor);
            return;
        }
        if (inhibitor.listCall || !inhibitor.listAt || now < *inhibitor.listAt) return;
        inhibitor.listAt.reset();
        inhibitor.listCall = bus->send(*inhibitor.listing, "ListInhibitions", &Loop::listed, &inhibitor,
                                       BusConnection::callLimit, "");
    }

    static int listed(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto& inhibitor = *static_cast<Inhibitor*>(data);
        inhibitor.listCall.reset();
        if (!inhibitor.successor) return 0;
        const auto found = lists(reply, applicationID, inhibitor.successorReason);
        if (found && *found)
            inhibitor.loop->replace(inhibitor);
        else if (found)
            inhibitor.listAt = Clock::now() + listingRetry;
        return 0;
    }

    /// Asks for what is wanted and missing, releases what is held and not
    /// wanted. A service that refused is asked again only when `askAgain`.
    void reconcile(bool askAgain) {
        const auto now = Clock::now();
        for (auto& inhibitor : inhibitors) {
            const bool wanted = on && inhibitor.present;
            if (!wanted) {
                inhibitor.refused = false;
                inhibitor.retryAt.reset();
            }
            if (!on && (inhibitor.cookie || inhibitor.successor)) {
                if (inhibitor.present)
                    for (const auto& held : {inhibitor.cookie, inhibitor.successor})
                        if (held) release(inhibitor, *held);
                inhibitor.cookie.reset();
                inhibitor.dropSuccessor();
            }
            if (!wanted || inhibitor.call) continue;
            if (inhibitor.successor) awaitListing(inhibitor, now);
            // A reason newer still is asked for once this switch is done.
            if (inhibitor.successor) continue;
            if (inhibitor.cookie) {
                // A new reason: the new inhibitor is taken before the old one goes.
                if (inhibitor.heldReason != reason && (!inhibitor.renameRefused || askAgain)) ask(inhibitor);
                continue;
            }
            const bool due = inhibitor.retryAt ? now >= *inhibitor.retryAt : !inhibitor.refused || askAgain;
            if (due) ask(inhibitor);
        }
    }

    /// Whether something is still on its way for what is wanted.
    bool busy() const {
        if (!bus) return false;
        if (!bus->isReady() || (sd_bus_get_events(bus->handle()) & POLLOUT)) return true;
        return std::any_of(inhibitors.begin(), inhibitors.end(), [&](const Inhibitor& inhibitor) {
            return inhibitor.presence || (on && (inhibitor.call || inhibitor.retryAt || inhibitor.successor));
        });
    }

    /// Milliseconds until the loop has something to do without being woken.
    int timeout() const {
        if (!bus) return -1;
        std::optional<Clock::time_point> due;
        auto sooner = [&](Clock::time_point at) { due = due ? std::min(*due, at) : at; };
        if (!bus->isReady()) sooner(connectedAt + BusConnection::callLimit);
        for (const auto& inhibitor : inhibitors) {
            if (inhibitor.retryAt) sooner(*inhibitor.retryAt);
            if (inhibitor.listAt) sooner(*inhibitor.listAt);
            if (inhibitor.successor) sooner(inhibitor.successorSince + keepOldFor);
        }
        uint64_t until = 0;
        if (sd_bus_get_timeout(bus->handle(), &until) >= 0 && until != UINT64_MAX) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t nowMicroseconds = uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
            sooner(Clock::now() + std::chrono::microseconds(until > nowMicroseconds ? until - nowMicroseconds : 0));
        }
        if (!due) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
        return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
    }

    Published published(const Inhibitor& inhibitor) const {
        // A new reason asked for while the old one holds is not awaited.
        const bool awaited = on && !inhibitor.cookie;
        return {inhibitor.present, inhibitor.cookie.has_value(), inhibitor.refused,
                awaited ? inhibitor.askedAt : std::nullopt, on && inhibitor.retryAt.has_value()};
    }
};

DesktopSession::DesktopSession(std::chrono::milliseconds keepOldFor)
    : keepOldFor_(keepOldFor), wakeDescriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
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

bool DesktopSession::connectIfDue() {
    if (connected_ || connection_ || !on_) return false;
    const auto now = Clock::now();
    if (lastConnect_ && now - *lastConnect_ < reconnectInterval) return false;
    lastConnect_ = now;
    // Fails at once without a bus, on the caller's thread: nothing sleeps for it.
    connection_ = BusConnection::connect(BusKind::session);
    return connection_ != nullptr;
}

void DesktopSession::inhibit(bool on, const std::string& reason) {
    bool wanted = false;
    {
        std::lock_guard lock(mutex_);
        if (on != on_) {
            ++switches_;
            wanted = true;
        }
        on_ = on;
        // D-Bus strings must be valid UTF-8; the reason may name an agent's folder.
        std::string valid = UnicodeText::validUTF8(reason);
        if (on && valid != reason_) wanted = true;
        reason_ = std::move(valid);
        if (on && (session_.refused || power_.refused)) wanted = true;
        if (connectIfDue()) wanted = true;
        if (wanted) ++requests_;
    }
    if (wanted) wake();
}

bool DesktopSession::settle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const uint64_t wanted = requests_;
    return changed_.wait_for(lock, limit, [&] { return requestsDone_ >= wanted && !busy_; });
}

DesktopInhibitorState DesktopSession::inhibitorState(const Published& published, Clock::time_point now,
                                                     bool& asking) {
    const bool silent = published.askedAt && now - *published.askedAt >= BusConnection::callLimit;
    if ((published.askedAt && !silent) || published.retrying) asking = true;
    return {published.present, published.held, published.refused, silent};
}

DesktopHoldState DesktopSession::state() const {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    bool asking = false;
    DesktopHoldState state;
    state.sessionManager = inhibitorState(session_, now, asking);
    state.powerManager = inhibitorState(power_, now, asking);
    state.pending = switchesDone_ != switches_ || asking;
    return state;
}

void DesktopSession::run() {
    ::pthread_setname_np(::pthread_self(), "orvia.session");
    Loop loop(keepOldFor_);
    uint64_t requestsSeen = 0;
    while (true) {
        bool stop;
        uint64_t requests, switches;
        {
            std::lock_guard lock(mutex_);
            loop.on = on_ && !stop_;
            loop.reason = reason_;
            stop = stop_;
            requests = requests_;
            switches = switches_;
            if (connection_) loop.adopt(std::move(connection_));
        }
        loop.process();
        if (loop.bus) loop.reconcile(requests != requestsSeen);
        requestsSeen = requests;
        {
            std::lock_guard lock(mutex_);
            session_ = loop.published(loop.inhibitors[0]);
            power_ = loop.published(loop.inhibitors[1]);
            connected_ = loop.bus != nullptr;
            busy_ = loop.busy();
            requestsDone_ = requests;
            switchesDone_ = switches;
        }
        changed_.notify_all();
        if (stop) {
            // The releases go out before the connection closes; a bus that
            // never greeted has nothing of ours and may never answer.
            if (loop.bus && loop.bus->isReady()) sd_bus_flush(loop.bus->handle());
            return;
        }

        std::array<pollfd, 2> wanted{pollfd{wakeDescriptor_, POLLIN, 0}, pollfd{-1, 0, 0}};
        if (loop.bus) {
            sd_bus* bus = loop.bus->handle();
            wanted[1] = {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0};
        }
        if (::poll(wanted.data(), loop.bus ? 2 : 1, loop.timeout()) > 0 && (wanted[0].revents & POLLIN)) {
            uint64_t count = 0;
            [[maybe_unused]] auto read = ::read(wakeDescriptor_, &count, sizeof count);
        }
    }
}

} // namespace orvia
