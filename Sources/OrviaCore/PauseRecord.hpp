#pragma once

#include <optional>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/PauseReason.hpp"

namespace orvia {

/// One pause of a run; open while `resumedAt` is absent.
struct PauseRecord {
    PauseReason reason = PauseReason::user;
    Date at;
    std::optional<Date> resumedAt{};

    bool operator==(const PauseRecord&) const = default;
};

template <>
struct JSONCoder<PauseRecord> {
    static Json encode(const PauseRecord& record);
    static PauseRecord decode(const Json& value);
};

} // namespace orvia
