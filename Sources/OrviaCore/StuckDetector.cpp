#include "OrviaCore/StuckDetector.hpp"

#include <algorithm>
#include <unordered_map>

namespace orvia {

void StuckDetector::noteProgress(Date at) {
    lastProgressAt = at;
    recentSignatures.clear();
}

void StuckDetector::record(const ToolCall& call, Date at) {
    if (call.isFileWrite) noteProgress(at);
    recentSignatures.push_back(call.signature);
    if (recentSignatures.size() > window)
        recentSignatures.erase(recentSignatures.begin(),
                               recentSignatures.end() - static_cast<std::ptrdiff_t>(window));
}

int64_t StuckDetector::maxRepeatCount() const {
    std::unordered_map<std::string, int64_t> counts;
    int64_t most = 0;
    for (const auto& signature : recentSignatures) most = std::max(most, ++counts[signature]);
    return most;
}

bool StuckDetector::isStuck(Date now, TimeInterval after, int64_t repeatThreshold) const {
    return secondsBetween(lastProgressAt, now) >= after && maxRepeatCount() >= repeatThreshold;
}

Json JSONCoder<StuckDetector>::encode(const StuckDetector& detector) {
    return JSONWriter()
        .add("recentSignatures", detector.recentSignatures)
        .add("lastProgressAt", detector.lastProgressAt)
        .json();
}

StuckDetector JSONCoder<StuckDetector>::decode(const Json& value) {
    JSONReader reader(value);
    StuckDetector detector(reader.required<Date>("lastProgressAt"));
    detector.recentSignatures = reader.required<std::vector<std::string>>("recentSignatures");
    return detector;
}

} // namespace orvia
