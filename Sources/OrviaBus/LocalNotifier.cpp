#include "OrviaBus/LocalNotifier.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "OrviaBus/BusConnection.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

const BusObject notifications{"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                              "org.freedesktop.Notifications"};

// The freedesktop urgency levels.
constexpr uint8_t normalUrgency = 1;
constexpr uint8_t criticalUrgency = 2;
// The server picks how long a notification shows.
constexpr int32_t serverDefaultExpiry = -1;

bool supportsBodyMarkup(BusConnection& bus) {
    auto reply = bus.call(notifications, "GetCapabilities", "");
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "s") <= 0) return false;
    const char* capability = nullptr;
    while (sd_bus_message_read(reply.get(), "s", &capability) > 0) {
        if (std::string_view(capability) == "body-markup") return true;
    }
    return false;
}

/// The body as plain text where the server would read markup.
std::string escapedMarkup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

void LocalNotifier::show(const Alert& alert) {
    auto bus = BusConnection::open(BusKind::session, BusConnection::Clock::now() + limit);
    if (!bus) return;
    // D-Bus strings must be valid UTF-8; an alert may quote an agent's output.
    const std::string title = UnicodeText::validUTF8(alert.title);
    std::string body = UnicodeText::validUTF8(alert.body);
    if (supportsBodyMarkup(*bus)) body = escapedMarkup(body);
    // Names every freedesktop sound theme carries.
    const char* sound = alert.level == Alert::Level::info      ? "complete"
                        : alert.level == Alert::Level::warning ? "dialog-warning"
                                                               : "dialog-error";
    const uint8_t urgency = alert.level == Alert::Level::critical ? criticalUrgency : normalUrgency;
    // app name, replaced id, icon, summary, body, actions, hints, expiry
    bus->call(notifications, "Notify", "susssasa{sv}i", "Orvia", uint32_t{0}, "", title.c_str(), body.c_str(), 0, 2,
              "urgency", "y", urgency, "sound-name", "s", sound, serverDefaultExpiry);
}

} // namespace orvia
