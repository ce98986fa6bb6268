#pragma once

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvia {

enum class BusKind {
    /// DBUS_SYSTEM_BUS_ADDRESS when set, else the machine's system bus.
    system,
    /// DBUS_SESSION_BUS_ADDRESS when set, else $XDG_RUNTIME_DIR/bus; only
    /// one of the user's own (`SessionBusTrust`).
    session,
};

/// One object's interface on the bus: where a call or a property read goes.
struct BusObject {
    std::string service;
    std::string path;
    std::string interface;
};

/// A reply message, released with the last owner.
using BusMessage = std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)>;

/// A call sent without waiting, or a signal match: dropping it cancels it.
using BusSlot = std::unique_ptr<sd_bus_slot, decltype(&sd_bus_slot_unref)>;

/// One connection to a message bus on which every call is bounded: sd-bus
/// would wait 25 seconds, and our calls run on the service's queue. Once a
/// waited-for call times out or the bus goes away the connection counts as
/// broken and every later such call fails at once, so a stalled bus costs one
/// time limit per use, not one per call. Calls sent without waiting (`send`)
/// each have their own limit and break nothing. Used from one thread at a
/// time; calls never throw.
class BusConnection {
public:
    using Clock = std::chrono::steady_clock;
    /// The most any one call (or the greeting) may take.
    static constexpr std::chrono::milliseconds callLimit{2500};

    /// Connects and waits for the bus's greeting. Nothing when there is no bus
    /// or it does not greet us in time. With a `deadline`, the greeting and
    /// every call of this connection also end by then.
    static std::unique_ptr<BusConnection> open(BusKind kind, std::optional<Clock::time_point> deadline = std::nullopt);
    /// Connects without waiting for anything: nothing when there is no bus to
    /// connect to. The greeting, and every call sent meanwhile, go out as the
    /// owner `process`es the connection. Never sleeps, so a missing bus costs
    /// no wake-up.
    static std::unique_ptr<BusConnection> connect(BusKind kind);

    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;
    ~BusConnection();

    bool isBroken() const { return broken_; }
    /// The sd-bus connection itself, for the one owner that runs an event
    /// loop on it (signal matches, the descriptor to wait on).
    sd_bus* handle() const { return bus_; }
    /// Why the last call failed: the callee's error message (or name), or
    /// sd-bus's own error text; empty after a call that worked.
    const std::string& lastFailure() const { return lastFailure_; }

    /// Calls `method` with sd-bus's `types` and arguments; the reply, or a null
    /// message on any failure (an error reply included).
    template <typename... Arguments>
    BusMessage call(const BusObject& object, const char* method, const char* types, Arguments... arguments) {
        sd_bus_message* reply = nullptr;
        bounded([&](sd_bus_error* error) {
            return sd_bus_call_method(bus_, object.service.c_str(), object.path.c_str(), object.interface.c_str(),
                                      method, error, &reply, types, arguments...);
        });
        return BusMessage(reply, &sd_bus_message_unref);
    }

    /// Sends a call of `method` and returns at once; `handler` gets its reply
    /// (an error reply too, and sd-bus's own one once `limit` has passed or
    /// the bus went away) with `userdata`, while `process` runs, unless the
    /// slot was dropped first. With `handler` null no reply is asked for and
    /// the slot is null; else it is null only when the call was not sent.
    template <typename... Arguments>
    BusSlot send(const BusObject& object, const char* method, sd_bus_message_handler_t handler, void* userdata,
                 std::chrono::microseconds limit, const char* types, Arguments... arguments) {
        sd_bus_message* message = nullptr;
        if (sd_bus_message_new_method_call(bus_, &message, object.service.c_str(), object.path.c_str(),
                                           object.interface.c_str(), method) < 0)
            return BusSlot(nullptr, &sd_bus_slot_unref);
        sd_bus_message_append(message, types, arguments...);
        return sendMessage(message, handler, userdata, limit);
    }
    /// Follows who owns `name`: every NameOwnerChanged signal for it goes to
    /// `changed`, with `data`, matched before NameHasOwner is asked, so no
    /// change falls between; its answer goes to `known` with `knownData`.
    /// The slot of that question.
    BusSlot watchName(const std::string& name, sd_bus_message_handler_t changed, void* data,
                      sd_bus_message_handler_t known, void* knownData);
    /// `limit` for a call whose answer is worth waiting for however late.
    static constexpr std::chrono::microseconds noLimit = std::chrono::microseconds::max();

    /// Whether the bus's greeting has come.
    bool isReady() const { return sd_bus_is_ready(bus_) > 0; }
    /// Handles every message that has arrived, calling the handlers and
    /// matches; false once the bus is gone.
    bool process();
    /// Sleeps until something arrives or `until`.
    void wait(Clock::time_point until);

    /// A property of `object`'s interface; nothing when it cannot be read or
    /// has another type.
    std::optional<bool> boolProperty(const BusObject& object, const char* name);
    std::optional<uint64_t> uint64Property(const BusObject& object, const char* name);
    std::optional<std::string> stringProperty(const BusObject& object, const char* name);

private:
    BusConnection(sd_bus* bus, Clock::time_point deadline) : bus_(bus), deadline_(deadline) {}

    bool waitUntilReady();
    /// Runs one sd-bus call under the time limit; marks the connection broken
    /// when the bus failed rather than the callee. Returns sd-bus's result.
    template <typename Call>
    int bounded(Call&& call) {
        if (!startCall()) {
            lastFailure_ = "the bus did not answer in time";
            return -ETIMEDOUT;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int result = call(&error);
        finishCall(result, error);
        sd_bus_error_free(&error);
        return result;
    }
    bool startCall();
    void finishCall(int result, const sd_bus_error& error);
    /// Sends `message` and releases it.
    BusSlot sendMessage(sd_bus_message* message, sd_bus_message_handler_t handler, void* userdata,
                        std::chrono::microseconds limit);

    sd_bus* bus_;
    Clock::time_point deadline_;
    bool broken_ = false;
    std::string lastFailure_;
};

} // namespace orvia
