#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace orvia {

/// Whether the operating system has updates waiting. On Linux: whether
/// `apt-get --simulate --quiet --quiet upgrade` would install anything.
/// Asking apt takes seconds (over a minute after a package change), so
/// `pending` answers at once from the last result and refreshes it on a
/// background thread, at most once per 900 seconds.
class OSUpdateSensor {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr const char* defaultAptGet = "/usr/bin/apt-get";
    static constexpr std::chrono::seconds refreshInterval{900};

    explicit OSUpdateSensor(std::string aptGet = defaultAptGet, Clock clock = std::chrono::steady_clock::now);
    /// Waits for a refresh under way (apt-get is bounded by its 30-second limit).
    ~OSUpdateSensor();
    OSUpdateSensor(const OSUpdateSensor&) = delete;
    OSUpdateSensor& operator=(const OSUpdateSensor&) = delete;

    /// The last result (false before the first one); starts a refresh when
    /// none runs and the last one started 900 seconds ago or more. Never waits.
    bool pending();

    /// Waits until no refresh runs; for tests.
    void waitForRefresh();

    /// Whether simulated upgrade output lists a package to install.
    static bool listsUpgrades(std::string_view aptOutput);

    /// Asks apt-get once, blocking: false when it is missing, fails or lists nothing.
    static bool check(const std::string& aptGet);

private:
    void refresh();

    const std::string aptGet_;
    const Clock clock_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool pending_ = false;
    bool refreshing_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastRefresh_;
    std::thread worker_;
};

} // namespace orvia
