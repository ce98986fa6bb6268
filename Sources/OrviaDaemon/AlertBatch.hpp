#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/Alert.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/RunKey.hpp"

namespace orvia {

/// The stopped-mid-run alerts of runs that end together (an agent process
/// with many sessions exits), held back so that the user gets one alert for
/// all of them instead of one each.
class AlertBatch {
public:
    /// Keeps `alert` when it is a run's stopped-mid-run alert; whether it did.
    bool hold(const Alert& alert);

    /// What goes out for the held alerts: none for none, the one alert as it
    /// came, else one alert counting them that names the first few, in the
    /// order they came, by `folderOf` their run. They all ended for `reason`.
    std::optional<Alert> release(const std::function<std::optional<std::string>(const RunKey&)>& folderOf,
                                 const std::string& reason, Date now) const;

private:
    std::vector<Alert> held_;
};

} // namespace orvia
