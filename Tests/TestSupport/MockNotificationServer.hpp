/*
 * Starts a mock notification daemon on a private session bus and reads back every `Notify` call it
 * logged. The constructor passes the optional capabilities to the mock as JSON. `notifications`
 * fetches the mock's call records for `Notify`, and `readNotify` decodes each record's argument
 * variants in signature order. `variantText` renders each hint as text. `clear` empties the call
 * log, so a later `notifications` sees only calls made after it.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/PrivateBus.hpp"

namespace orvia::testing {

/// One `Notify` call as the server received it; hints as text (numbers in decimal).
struct ReceivedNotification {
    std::string appName;
    uint32_t replacesId = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;
    int32_t expireTimeout = 0;
};

/// python3-dbusmock's notification daemon on a private session bus. Without
/// `capabilities` it reports its default ones, "body-markup" among them.
class MockNotificationServer {
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    explicit MockNotificationServer(std::optional<std::string> capabilities = std::nullopt) {
        // The capabilities text goes inside the JSON string as it is: "body" gives
        // {"capabilities": "body"}.
        bus_.startMock("notification_daemon", service,
                       capabilities ? R"({"capabilities": ")" + *capabilities + R"("})" : "{}");
    }

    PrivateBus& bus() { return bus_; }

    /// Forgets the notifications received so far.
    void clear() { bus_.call(service, path, "org.freedesktop.DBus.Mock", "ClearCalls", ""); }

    std::vector<ReceivedNotification> notifications() {
        std::vector<ReceivedNotification> received;
        auto reply = bus_.call(service, path, "org.freedesktop.DBus.Mock", "GetMethodCalls", "s", "Notify");
        sd_bus_message* message = reply.get();
        // A failed call or a reply that is not an array of records gives an empty list.
        if (!message || sd_bus_message_enter_container(message, 'a', "(tav)") <= 0) return received;
        // Each record is a struct of a timestamp and the call's arguments in variants; the time is
        // read only to move past it.
        while (sd_bus_message_enter_container(message, 'r', "tav") > 0) {
            uint64_t time = 0;
            sd_bus_message_read(message, "t", &time);
            received.push_back(readNotify(message));
            // Leaving the record puts the cursor on the next one, so the loop's next enter can
            // find it.
            sd_bus_message_exit_container(message);
        }
        return received;
    }

private:
    /// The arguments of one call: susssasa{sv}i, each in a variant.
    static ReceivedNotification readNotify(sd_bus_message* message) {
        ReceivedNotification notification;
        const char *appName = "", *icon = "", *summary = "", *body = "";
        // The reads below follow Notify's argument order, so they must stay in this order; the
        // exit before the return closes this array.
        sd_bus_message_enter_container(message, 'a', "v");
        sd_bus_message_read(message, "v", "s", &appName);
        sd_bus_message_read(message, "v", "u", &notification.replacesId);
        sd_bus_message_read(message, "v", "s", &icon);
        sd_bus_message_read(message, "v", "s", &summary);
        sd_bus_message_read(message, "v", "s", &body);
        notification.appName = appName;
        notification.icon = icon;
        notification.summary = summary;
        notification.body = body;
        // Actions are an "as" wrapped in a variant, so two containers are entered here and two are
        // left after the loop.
        sd_bus_message_enter_container(message, 'v', "as");
        sd_bus_message_enter_container(message, 'a', "s");
        const char* action = nullptr;
        while (sd_bus_message_read(message, "s", &action) > 0) notification.actions.emplace_back(action);
        sd_bus_message_exit_container(message);
        sd_bus_message_exit_container(message);
        sd_bus_message_enter_container(message, 'v', "a{sv}");
        sd_bus_message_enter_container(message, 'a', "{sv}");
        // Each hint is a dict entry; a key seen twice keeps the later value.
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* key = "";
            sd_bus_message_read(message, "s", &key);
            notification.hints[key] = variantText(message);
            sd_bus_message_exit_container(message);
        }
        sd_bus_message_exit_container(message);
        sd_bus_message_exit_container(message);
        sd_bus_message_read(message, "v", "i", &notification.expireTimeout);
        sd_bus_message_exit_container(message);
        return notification;
    }

    /// A hint's value: strings as they are, numbers and Booleans in decimal,
    /// other types as "<type>".
    static std::string variantText(sd_bus_message* message) {
        const char* contents = nullptr;
        // Peeking gives the variant's contents signature, such as "s" or "y", without consuming
        // the variant; if it fails, the hint becomes "".
        if (sd_bus_message_peek_type(message, nullptr, &contents) <= 0 || !contents) return "";
        std::string type = contents;
        std::string text = "<" + type + ">";
        sd_bus_message_enter_container(message, 'v', contents);
        if (type == "s") {
            const char* value = "";
            sd_bus_message_read(message, "s", &value);
            text = value;
        } else if (type == "y") {
            uint8_t value = 0;
            sd_bus_message_read(message, "y", &value);
            text = std::to_string(value);
        } else if (type == "b" || type == "i") {
            int value = 0;
            sd_bus_message_read(message, type.c_str(), &value);
            text = std::to_string(value);
        } else {
            // Unhandled types are skipped so the exit below still balances; an "ad" hint stays as
            // the text "<ad>".
            sd_bus_message_skip(message, contents);
        }
        sd_bus_message_exit_container(message);
        return text;
    }

    PrivateBus bus_{PrivateBus::Kind::session};
};

} // namespace orvia::testing
