#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/OrviaConfig.hpp"

namespace orvia {

/// The cases of `DaemonResponse`; name them as `DaemonResponse::Status` and so on.
namespace DaemonResponseCase {

/// "ok".
struct Ok {
    bool operator==(const Ok&) const = default;
};

/// "approval": the answer to a permission request, with the words the agent
/// is given for a denial when the service has its own (absent from older
/// services, and then the agent hears the usual denial).
struct Approval {
    ApprovalDecision decision;
    std::optional<std::string> reason = std::nullopt;
    bool operator==(const Approval&) const = default;
};

/// "answers": an agent's questions answered, question text to answer.
struct Answers {
    std::map<std::string, std::string> answers;
    bool operator==(const Answers&) const = default;
};

/// "status".
struct Status {
    DaemonStatus status;
    bool operator==(const Status&) const = default;
};

/// "config": the configuration in force.
struct Config {
    OrviaConfig config;
    bool operator==(const Config&) const = default;
};

/// "report".
struct Report {
    orvia::Report report;
    bool operator==(const Report&) const = default;
};

/// "text": a human-readable text.
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};

/// "error": "forbidden", "bad request" or another message.
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

} // namespace DaemonResponseCase

/// The service's reply, one line of compact JSON per connection.
struct DaemonResponse
    : std::variant<DaemonResponseCase::Ok, DaemonResponseCase::Approval, DaemonResponseCase::Answers,
                   DaemonResponseCase::Status, DaemonResponseCase::Config, DaemonResponseCase::Report,
                   DaemonResponseCase::Text, DaemonResponseCase::Error> {
    using Ok = DaemonResponseCase::Ok;
    using Approval = DaemonResponseCase::Approval;
    using Answers = DaemonResponseCase::Answers;
    using Status = DaemonResponseCase::Status;
    using Config = DaemonResponseCase::Config;
    using Report = DaemonResponseCase::Report;
    using Text = DaemonResponseCase::Text;
    using Error = DaemonResponseCase::Error;

    using variant::variant;

    /// The longest reply line a client reads. A report of all the journal
    /// keeps fits it: each of its pieces comes of a journal line and takes at
    /// most about two and a half times its length, and at most two
    /// generations of 10 MiB are read. A status is fitted to the request
    /// line's bound, which older clients read with.
    static constexpr std::size_t maxLineBytes = 64u << 20;

    bool operator==(const DaemonResponse&) const = default;
};

/// The compact JSON text of a "report" response, written straight from the
/// report (`ReportJSON`): the text `OrviaJSON::encode(toJSON(response), false)`
/// gives, much faster for a month of runs. Throws where that does.
std::string encodedText(const DaemonResponse::Report& response);

/// `OrviaJSON::decode<DaemonResponse>(text)`, with a report read straight
/// from the text (`ReportReader`), without the JSON tree a month of runs
/// makes so costly. Throws as that does.
DaemonResponse decodedResponse(std::string_view text);

/// {"caseName": {}} or {"caseName": {"_0": payload}}.
template <>
struct JSONCoder<DaemonResponse> {
    static Json encode(const DaemonResponse& response);
    static DaemonResponse decode(const Json& value);
};

} // namespace orvia
