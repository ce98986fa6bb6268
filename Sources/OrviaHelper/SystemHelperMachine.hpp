#pragma once

#include <filesystem>
#include <memory>

#include "OrviaBus/InhibitorLock.hpp"
#include "OrviaHelper/HelperMachine.hpp"
#include "OrviaPlatform/LoginSession.hpp"

namespace orvia {

/// The machine as the helper sees it: the sensors, logind's
/// "handle-lid-switch" lock (held while lid sleep is to stay off; logind
/// drops it by itself should the helper die) and logind's suspend.
class SystemHelperMachine final : public HelperMachine {
public:
    /// `root`: where the sensors find the /sys and /proc trees.
    explicit SystemHelperMachine(std::filesystem::path root = "/");
    ~SystemHelperMachine() override;

    ThermalLevel thermalLevel() override;
    std::pair<PowerSource, std::optional<int>> powerSource() override;
    bool lidClosed() override;
    void setLidSleepDisabled(bool disabled) override;
    void sleepNow() override;

private:
    std::filesystem::path root_;
    std::unique_ptr<LoginSession> session_;
    InhibitorLock lidLock_;
};

} // namespace orvia
