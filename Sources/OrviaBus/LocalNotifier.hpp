#pragma once

#include <chrono>

#include "OrviaCore/Alert.hpp"

namespace orvia {

/// Shows alerts through the desktop's notification service on the session
/// bus. Stateless; whether an alert is shown at all is the caller's choice.
struct LocalNotifier {
    /// The whole exchange with the notification service ends within this.
    static constexpr std::chrono::seconds limit{5};

    /// Shows the alert from "Orvia": its title as the summary, its text as the
    /// body, urgency and sound by its level, for as long as the server shows
    /// notifications by default. Fire and forget: blocks up to `limit`, so call
    /// it off the service's queue; no bus or no notification service shows
    /// nothing, and nothing is reported.
    static void show(const Alert& alert);
};

} // namespace orvia
