#include "OrviaBus/BusConnection.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "OrviaBus/SessionBusTrust.hpp"

namespace orvia {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

/// Connects without waiting; null when there is no bus, or no session bus
/// of the user's own: another user's gets at most sd-bus's first
/// authentication line, never a message.
sd_bus* start(BusKind kind) {
    if (kind == BusKind::session && !SessionBusTrust::mayConnect()) return nullptr;
    sd_bus* bus = nullptr;
    int result = kind == BusKind::system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    if (result < 0 || !bus) return nullptr;
    if (kind == BusKind::session && !SessionBusTrust::daemonIsTrusted(bus)) return sd_bus_close_unref(bus);
    return bus;
}

} // namespace

std::unique_ptr<BusConnection> BusConnection::open(BusKind kind, std::optional<Clock::time_point> deadline) {
    // Both read the DBUS_*_BUS_ADDRESS variables; connecting does not block,
    // the authentication and greeting are awaited below.
    sd_bus* bus = start(kind);
    if (!bus) return nullptr;
    std::unique_ptr<BusConnection> connection(new BusConnection(bus, deadline.value_or(Clock::time_point::max())));
    if (!connection->waitUntilReady()) return nullptr;
    return connection;
}

std::unique_ptr<BusConnection> BusConnection::connect(BusKind kind) {
    // Connecting to a local socket does not block: a missing one fails at once.
    sd_bus* bus = start(kind);
    if (!bus) return nullptr;
    return std::unique_ptr<BusConnection>(new BusConnection(bus, Clock::time_point::max()));
}

BusConnection::~BusConnection() { sd_bus_close_unref(bus_); }

bool BusConnection::waitUntilReady() {
    const auto until = std::min(Clock::now() + callLimit, deadline_);
    while (true) {
        int ready = sd_bus_is_ready(bus_);
        if (ready != 0) return ready > 0;
        int processed = sd_bus_process(bus_, nullptr);
        if (processed < 0) return false;
        if (processed > 0) continue;
        auto left = duration_cast<microseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        // Interrupted, the wait goes on with what is left until `until`.
        int waited = sd_bus_wait(bus_, static_cast<uint64_t>(left.count()));
        if (waited < 0 && waited != -EINTR) return false;
    }
}

bool BusConnection::process() {
    int result;
    while ((result = sd_bus_process(bus_, nullptr)) > 0) {
    }
    return result >= 0 && sd_bus_is_open(bus_) > 0;
}

void BusConnection::wait(Clock::time_point until) {
    auto left = duration_cast<microseconds>(until - Clock::now());
    if (left.count() > 0) sd_bus_wait(bus_, static_cast<uint64_t>(left.count()));
}

BusSlot BusConnection::sendMessage(sd_bus_message* message, sd_bus_message_handler_t handler, void* userdata,
                                   microseconds limit) {
    sd_bus_slot* slot = nullptr;
    // sd-bus counts UINT64_MAX as no limit, and 0 as its own default of 25 seconds.
    const uint64_t usec = limit == noLimit ? UINT64_MAX : static_cast<uint64_t>(std::max<int64_t>(limit.count(), 1));
    int result = handler ? sd_bus_call_async(bus_, &slot, message, handler, userdata, usec)
                         : sd_bus_call_async(bus_, nullptr, message, nullptr, nullptr, usec);
    sd_bus_message_unref(message);
    if (result < 0) lastFailure_ = std::error_code(-result, std::generic_category()).message();
    return BusSlot(slot, &sd_bus_slot_unref);
}

BusSlot BusConnection::watchName(const std::string& name, sd_bus_message_handler_t changed, void* data,
                                 sd_bus_message_handler_t known, void* knownData) {
    const std::string rule = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                             "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + name + "'";
    sd_bus_add_match_async(bus_, nullptr, rule.c_str(), changed, nullptr, data);
    const BusObject driver{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"};
    // The bus itself always answers, and its answer is kept however late: an
    // owner that reads the connection only now and then would otherwise find
    // it expired before reading it.
    return send(driver, "NameHasOwner", known, knownData, noLimit, "s", name.c_str());
}

bool BusConnection::startCall() {
    if (broken_) return false;
    auto left = duration_cast<microseconds>(std::min<Clock::duration>(callLimit, deadline_ - Clock::now()));
    // Zero would mean sd-bus's own default of 25 seconds.
    if (left.count() <= 0) {
        broken_ = true;
        return false;
    }
    sd_bus_set_method_call_timeout(bus_, static_cast<uint64_t>(left.count()));
    return true;
}

void BusConnection::finishCall(int result, const sd_bus_error& error) {
    if (result == -ETIMEDOUT || sd_bus_is_open(bus_) <= 0) broken_ = true;
    if (result >= 0) lastFailure_.clear();
    else if (error.message && *error.message) lastFailure_ = error.message;
    else if (error.name && *error.name) lastFailure_ = error.name;
    else lastFailure_ = std::error_code(-result, std::generic_category()).message();
}

std::optional<bool> BusConnection::boolProperty(const BusObject& object, const char* name) {
    int value = 0;
    int result = bounded([&](sd_bus_error* error) {
        return sd_bus_get_property_trivial(bus_, object.service.c_str(), object.path.c_str(), object.interface.c_str(),
                                           name, error, 'b', &value);
    });
    if (result < 0) return std::nullopt;
    return value != 0;
}

std::optional<uint64_t> BusConnection::uint64Property(const BusObject& object, const char* name) {
    uint64_t value = 0;
    int result = bounded([&](sd_bus_error* error) {
        return sd_bus_get_property_trivial(bus_, object.service.c_str(), object.path.c_str(), object.interface.c_str(),
                                           name, error, 't', &value);
    });
    if (result < 0) return std::nullopt;
    return value;
}

std::optional<std::string> BusConnection::stringProperty(const BusObject& object, const char* name) {
    char* value = nullptr;
    int result = bounded([&](sd_bus_error* error) {
        return sd_bus_get_property_string(bus_, object.service.c_str(), object.path.c_str(), object.interface.c_str(),
                                          name, error, &value);
    });
    if (result < 0 || !value) return std::nullopt;
    std::string text(value);
    std::free(value);
    return text;
}

} // namespace orvia
