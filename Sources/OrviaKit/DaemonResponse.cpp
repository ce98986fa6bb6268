#include "OrviaKit/DaemonResponse.hpp"

#include "OrviaCore/ReportJSON.hpp"
#include "OrviaCore/ReportReader.hpp"

namespace orvia {

namespace {

Json unlabelled(std::string_view name, const auto& payload) {
    return OrviaJSON::taggedCase(name, JSONWriter().add("_0", payload).json());
}

struct EncodeDaemonResponse {
    Json operator()(const DaemonResponse::Ok&) const { return OrviaJSON::taggedCase("ok"); }
    Json operator()(const DaemonResponse::Approval& c) const {
        return OrviaJSON::taggedCase("approval", JSONWriter().add("_0", c.decision).add("reason", c.reason).json());
    }
    Json operator()(const DaemonResponse::Answers& c) const { return unlabelled("answers", c.answers); }
    Json operator()(const DaemonResponse::Status& c) const { return unlabelled("status", c.status); }
    Json operator()(const DaemonResponse::Config& c) const { return unlabelled("config", c.config); }
    Json operator()(const DaemonResponse::Report& c) const { return unlabelled("report", c.report); }
    Json operator()(const DaemonResponse::Text& c) const { return unlabelled("text", c.text); }
    Json operator()(const DaemonResponse::Error& c) const { return unlabelled("error", c.message); }
};

} // namespace

std::string encodedText(const DaemonResponse::Report& response) {
    return R"({"report":{"_0":)" + ReportJSON::text(response.report) + "}}";
}

DaemonResponse decodedResponse(std::string_view text) {
    // Only a report is worth the try; the hooks' answers go the usual way at once.
    if (text.starts_with(R"({"report":)"))
        if (auto report = ReportReader::read(text, {"report", "_0"})) return DaemonResponse::Report{std::move(*report)};
    return OrviaJSON::decode<DaemonResponse>(text);
}

Json JSONCoder<DaemonResponse>::encode(const DaemonResponse& response) {
    return std::visit(EncodeDaemonResponse{}, response);
}

DaemonResponse JSONCoder<DaemonResponse>::decode(const Json& value) {
    auto [name, payload] = OrviaJSON::readTaggedCase(
        value, {"ok", "approval", "answers", "status", "config", "report", "text", "error"});
    if (name == "ok") return DaemonResponse::Ok{};
    if (name == "approval")
        return DaemonResponse::Approval{payload.required<ApprovalDecision>("_0"), payload.optional<std::string>("reason")};
    if (name == "answers") return DaemonResponse::Answers{payload.required<std::map<std::string, std::string>>("_0")};
    if (name == "status") return DaemonResponse::Status{payload.required<DaemonStatus>("_0")};
    if (name == "config") return DaemonResponse::Config{payload.required<OrviaConfig>("_0")};
    if (name == "report") return DaemonResponse::Report{payload.required<Report>("_0")};
    if (name == "text") return DaemonResponse::Text{payload.required<std::string>("_0")};
    return DaemonResponse::Error{payload.required<std::string>("_0")};
}

} // namespace orvia
