#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "OrviaKit/DaemonStatus.hpp"

namespace orvia {

namespace {

template <typename T> std::size_t encodedSize(const T& value) { return OrviaJSON::encode(toJSON(value), false).size(); }

std::string moreReasonsNote(std::size_t count) { return "\u2026 and " + std::to_string(count) + " more"; }

} // namespace

std::string DaemonStatus::leftOutText(std::size_t count) {
    return moreReasonsNote(count) + " run" + (count == 1 ? "" : "s");
}

std::string DaemonStatus::requestsLeftOutText(std::size_t count) {
    return moreReasonsNote(count) + " pending request" + (count == 1 ? "" : "s");
}

void DaemonStatus::fitWithin(std::size_t bytes) {
    if (encodedSize(*this) <= bytes) return;
    auto& reasons = plan.reasons;
    // The part that stays, as large as it can get: every run and pending
    // request counted as left out, the longest note on the reasons.
    DaemonStatus kept = *this;
    kept.runs.clear();
    kept.runsLeftOut = runsLeftOut + runs.size();
    kept.plan.reasons = {moreReasonsNote(reasons.size())};
    kept.pendingApprovals.clear();
    kept.pendingApprovalsLeftOut = pendingApprovalsLeftOut + pendingApprovals.size();
    std::size_t total = encodedSize(kept);
    // Each element kept adds itself and a comma.
    std::size_t count = 0;
    for (; count < std::max(runs.size(), reasons.size()); ++count) {
        std::size_t more = 0;
        if (count < runs.size()) more += encodedSize(runs[count]) + 1;
        if (count < reasons.size()) more += encodedSize(reasons[count]) + 1;
        if (total + more > bytes) break;
        total += more;
    }
    if (count < runs.size()) {
        runsLeftOut += runs.size() - count;
        runs.resize(count);
    }
    if (count < reasons.size()) {
        const std::size_t dropped = reasons.size() - count;
        reasons.resize(count);
        reasons.push_back(moreReasonsNote(dropped));
    }
    // The pending requests get the room the runs and reasons leave: one
    // request, with a whole command or its questions, may take megabytes.
    std::size_t requests = 0;
    for (; requests < pendingApprovals.size(); ++requests) {
        const std::size_t more = encodedSize(pendingApprovals[requests]) + 1;
        if (total + more > bytes) break;
        total += more;
    }
    pendingApprovalsLeftOut += pendingApprovals.size() - requests;
    pendingApprovals.resize(requests);
}

} // namespace orvia
