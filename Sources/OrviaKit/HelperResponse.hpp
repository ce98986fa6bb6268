#pragma once

#include <string>
#include <variant>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/HelperStatus.hpp"

namespace orvia {

/// The cases of `HelperResponse`; name them as `HelperResponse::Ok` and so on.
namespace HelperResponseCase {

/// "ok": the request was handled; the helper's state after it.
struct Ok {
    HelperStatus status;
    bool operator==(const Ok&) const = default;
};

/// "error": the request was refused, for the reason given.
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

} // namespace HelperResponseCase

/// The root helper's reply.
struct HelperResponse : std::variant<HelperResponseCase::Ok, HelperResponseCase::Error> {
    using Ok = HelperResponseCase::Ok;
    using Error = HelperResponseCase::Error;

    using variant::variant;

    bool operator==(const HelperResponse&) const = default;
};

/// {"ok":{"_0":status}} or {"error":{"_0":message}}.
template <>
struct JSONCoder<HelperResponse> {
    static Json encode(const HelperResponse& response);
    static HelperResponse decode(const Json& value);
};

} // namespace orvia
