#include "OrviaKit/HelperResponse.hpp"

namespace orvia {

namespace {

struct EncodeHelperResponse {
    Json operator()(const HelperResponse::Ok& c) const {
        return OrviaJSON::taggedCase("ok", JSONWriter().add("_0", c.status).json());
    }
    Json operator()(const HelperResponse::Error& c) const {
        return OrviaJSON::taggedCase("error", JSONWriter().add("_0", c.message).json());
    }
};

} // namespace

Json JSONCoder<HelperResponse>::encode(const HelperResponse& response) {
    return std::visit(EncodeHelperResponse{}, response);
}

HelperResponse JSONCoder<HelperResponse>::decode(const Json& value) {
    auto [name, payload] = OrviaJSON::readTaggedCase(value, {"ok", "error"});
    if (name == "ok") return HelperResponse::Ok{payload.required<HelperStatus>("_0")};
    return HelperResponse::Error{payload.required<std::string>("_0")};
}

} // namespace orvia
