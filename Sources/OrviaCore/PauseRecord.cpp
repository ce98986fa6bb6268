#include "OrviaCore/PauseRecord.hpp"

namespace orvia {

Json JSONCoder<PauseRecord>::encode(const PauseRecord& record) {
    return JSONWriter().add("reason", record.reason).add("at", record.at).add("resumedAt", record.resumedAt).json();
}

PauseRecord JSONCoder<PauseRecord>::decode(const Json& value) {
    JSONReader reader(value);
    return PauseRecord{reader.required<PauseReason>("reason"), reader.required<Date>("at"),
                       reader.optional<Date>("resumedAt")};
}

} // namespace orvia
