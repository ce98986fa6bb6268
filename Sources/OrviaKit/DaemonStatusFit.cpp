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
    // Each run and pending request is encoded once, on its own: a status of
    // many long runs is never copied or encoded whole here.
    std::vector<RunView> allRuns = std::move(runs);
    std::vector<ApprovalTicket> allRequests = std::move(pendingApprovals);
    runs.clear();
    pendingApprovals.clear();
    std::vector<std::size_t> runSizes, requestSizes;
    runSizes.reserve(allRuns.size());
    for (const auto& run : allRuns) runSizes.push_back(encodedSize(run) + 1);
    requestSizes.reserve(allRequests.size());
    for (const auto& request : allRequests) requestSizes.push_back(encodedSize(request) + 1);
    const auto sum = [](const std::vector<std::size_t>& sizes) {
        std::size_t total = 0;
        for (std::size_t size : sizes) total += size;
        return total;
    };
    // Each element kept adds itself and a comma.
    if (encodedSize(*this) + sum(runSizes) + sum(requestSizes) <= bytes) {
        runs = std::move(allRuns);
        pendingApprovals = std::move(allRequests);
        return;
    }

    auto& reasons = plan.reasons;
    const std::vector<std::string> allReasons = reasons;
    // The part that stays, as large as it can get: every run and pending
    // request counted as left out, the longest note on the reasons.
    const std::size_t runsBefore = runsLeftOut, requestsBefore = pendingApprovalsLeftOut;
    runsLeftOut = runsBefore + allRuns.size();
    pendingApprovalsLeftOut = requestsBefore + allRequests.size();
    reasons = {moreReasonsNote(allReasons.size())};
    std::size_t total = encodedSize(*this);
    runsLeftOut = runsBefore;
    pendingApprovalsLeftOut = requestsBefore;
    reasons = allReasons;

    std::size_t count = 0;
    for (; count < std::max(allRuns.size(), reasons.size()); ++count) {
        std::size_t more = 0;
        if (count < allRuns.size()) more += runSizes[count];
        if (count < reasons.size()) more += encodedSize(reasons[count]) + 1;
        if (total + more > bytes) break;
        total += more;
    }
    runs = std::move(allRuns);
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
    for (; requests < allRequests.size(); ++requests) {
        if (total + requestSizes[requests] > bytes) break;
        total += requestSizes[requests];
    }
    pendingApprovalsLeftOut += allRequests.size() - requests;
    allRequests.resize(requests);
    pendingApprovals = std::move(allRequests);
}

} // namespace orvia
