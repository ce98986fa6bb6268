#include "OrviaKit/ClientError.hpp"

namespace orvia {

namespace {

std::string describe(const ClientError::Reason& reason) {
    struct Describe {
        std::string operator()(const ClientError::Remote& e) const { return e.message; }
        std::string operator()(const ClientError::UnexpectedReply&) const { return "unexpected reply"; }
    };
    return std::visit(Describe{}, reason);
}

} // namespace

ClientError::ClientError(Reason reason) : std::runtime_error(describe(reason)), reason_(std::move(reason)) {}

} // namespace orvia
