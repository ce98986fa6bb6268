// The lid of a Linux laptop: ACPI's button state, else logind's reading.
#include "OrviaPlatform/LidSensor.hpp"

#include <chrono>

#include "OrviaPlatform/Linux/SysfsValue.hpp"

namespace orvia::LidSensor {

std::optional<bool> switchReading(const std::filesystem::path& root) {
    std::optional<bool> closed;
    for (const auto& lid : SysfsValue::entries(root / "proc/acpi/button/lid")) {
        // "state:      closed"
        auto state = SysfsValue::text(lid / "state");
        if (!state) continue;
        bool saysClosed = state->find("closed") != std::string::npos;
        closed = closed.value_or(false) || saysClosed;
    }
    return closed;
}

bool isClosed(const std::optional<bool>& sessionLidClosed, const std::filesystem::path& root) {
    if (auto closed = switchReading(root)) return *closed;
    return sessionLidClosed.value_or(false);
}

bool isClosed(LoginSession* session, const std::filesystem::path& root) {
    if (auto closed = switchReading(root)) return *closed;
    if (session == nullptr) return false;
    // The lid reading does not depend on the time; only idle time would.
    return session->read(std::chrono::system_clock::now()).lidClosed.value_or(false);
}

} // namespace orvia::LidSensor
