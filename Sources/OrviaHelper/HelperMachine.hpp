#pragma once

#include <optional>
#include <utility>

#include "OrviaCore/PowerSource.hpp"
#include "OrviaCore/ThermalLevel.hpp"

namespace orvia {

/// What the helper reads of the machine and changes on it. Every operation is
/// called from the helper's queue only.
class HelperMachine {
public:
    virtual ~HelperMachine() = default;

    virtual ThermalLevel thermalLevel() = 0;
    /// The power source and the battery's charge in percent, when known.
    virtual std::pair<PowerSource, std::optional<int>> powerSource() = 0;
    virtual bool lidClosed() = 0;

    /// Keeps the machine running with its lid closed (`disabled`), or lets
    /// closing the lid sleep it again. Throws an error saying why it failed.
    virtual void setLidSleepDisabled(bool disabled) = 0;
    /// Puts the machine to sleep now. Throws an error saying why it failed.
    virtual void sleepNow() = 0;
};

} // namespace orvia
