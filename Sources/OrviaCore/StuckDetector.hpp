#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/ToolCall.hpp"

namespace orvia {

/// Notices a run that repeats the same tool calls without progress: the
/// signatures of its latest calls since the last progress, and when that was.
struct StuckDetector {
    /// The most signatures kept.
    static constexpr std::size_t window = 20;

    /// Oldest first, at most `window`.
    std::vector<std::string> recentSignatures;
    Date lastProgressAt;

    StuckDetector() = default;
    explicit StuckDetector(Date now) : lastProgressAt(now) {}

    /// A file write or file activity: start counting afresh.
    void noteProgress(Date at);

    /// A file-writing call is progress first, then its signature is kept too.
    void record(const ToolCall& call, Date at);

    /// How often the most frequent signature occurs (letter case matters); 0 when empty.
    int64_t maxRepeatCount() const;

    /// No progress for at least `after` seconds and one signature seen at
    /// least `repeatThreshold` times.
    bool isStuck(Date now, TimeInterval after, int64_t repeatThreshold) const;

    bool operator==(const StuckDetector&) const = default;
};

template <>
struct JSONCoder<StuckDetector> {
    static Json encode(const StuckDetector& detector);
    static StuckDetector decode(const Json& value);
};

} // namespace orvia
