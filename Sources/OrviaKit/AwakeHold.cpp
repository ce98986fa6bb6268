#include "OrviaKit/AwakeHold.hpp"

namespace orvia {

Json JSONCoder<AwakeHold>::encode(const AwakeHold& hold) {
    return JSONWriter().add("holders", hold.holders).add("problem", hold.problem).json();
}

AwakeHold JSONCoder<AwakeHold>::decode(const Json& value) {
    JSONReader reader(value);
    return {reader.required<std::vector<std::string>>("holders"), reader.optional<std::string>("problem")};
}

} // namespace orvia
