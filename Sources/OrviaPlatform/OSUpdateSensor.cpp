/*
 * `pending` answers from the cached result and, when due, starts one background thread that runs
 * apt-get. `refresh` stores the result, clears `refreshing_` under the mutex and wakes
 * `waitForRefresh`. The destructor joins the thread.
 */
#include "OrviaPlatform/OSUpdateSensor.hpp"

#include "OrviaPlatform/Shell.hpp"

namespace orvia {

namespace {

constexpr double aptTimeout = 30;

} // namespace

OSUpdateSensor::OSUpdateSensor(std::string aptGet, Clock clock)
    : aptGet_(std::move(aptGet)), clock_(std::move(clock)) {}

OSUpdateSensor::~OSUpdateSensor() {
    if (worker_.joinable()) worker_.join();
}

bool OSUpdateSensor::pending() {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // The interval counts from when a refresh started, not when it finished. A refresh started at
    // 0 seconds blocks new ones until 900; at 900 a new one starts only if the last has finished.
    if (!refreshing_ && (!lastRefresh_ || now - *lastRefresh_ >= refreshInterval)) {
        lastRefresh_ = now;
        refreshing_ = true;
        // The previous worker has finished (refreshing_ was false); reap it.
        if (worker_.joinable()) worker_.join();
        worker_ = std::thread([this] { refresh(); });
    }
    return pending_;
}

void OSUpdateSensor::waitForRefresh() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !refreshing_; });
}

void OSUpdateSensor::refresh() {
    // `check` runs without the mutex, so `pending` never waits on apt-get.
    bool found = check(aptGet_);
    std::lock_guard lock(mutex_);
    pending_ = found;
    refreshing_ = false;
    idle_.notify_all();
}

bool OSUpdateSensor::listsUpgrades(std::string_view aptOutput) {
    std::size_t start = 0;
    while (start < aptOutput.size()) {
        std::size_t end = aptOutput.find('\n', start);
        if (end == std::string_view::npos) end = aptOutput.size();
        // Lines split on '\n' are each tested, including a last line without a newline; only a
        // line beginning with "Inst " counts.
        if (aptOutput.substr(start, end - start).starts_with("Inst ")) return true;
        start = end + 1;
    }
    return false;
}

bool OSUpdateSensor::check(const std::string& aptGet) {
    try {
        ShellResult result =
            Shell::run(aptGet, {"--simulate", "--quiet", "--quiet", "upgrade"}, std::nullopt, std::nullopt, aptTimeout);
        return result.ok() && listsUpgrades(result.stdout);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orvia
