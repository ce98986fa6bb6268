#include "OrviaDaemon/AlertBatch.hpp"

#include "OrviaCore/PolicyTexts.hpp"

namespace orvia {

bool AlertBatch::hold(const Alert& alert) {
    if (!PolicyTexts::isStoppedMidRunAlert(alert)) return false;
    held_.push_back(alert);
    return true;
}

std::optional<Alert> AlertBatch::release(const std::function<std::optional<std::string>(const RunKey&)>& folderOf,
                                         const std::string& reason, Date now) const {
    if (held_.empty()) return std::nullopt;
    if (held_.size() == 1) return held_.front();
    std::vector<PolicyTexts::StoppedRun> runs;
    runs.reserve(held_.size());
    for (const auto& alert : held_) runs.push_back({.run = *alert.run, .cwd = folderOf(*alert.run), .reason = reason});
    return PolicyTexts::stoppedMidRunSummary(runs, now);
}

} // namespace orvia
