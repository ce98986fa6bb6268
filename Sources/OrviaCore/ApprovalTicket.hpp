#pragma once

#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/RunKey.hpp"

namespace orvia {

/// The answer to a permission request.
enum class ApprovalDecision { allow, deny, noDecision };

template <>
struct EnumCases<ApprovalDecision> {
    static constexpr std::array cases{
        std::pair{ApprovalDecision::allow, std::string_view("allow")},
        std::pair{ApprovalDecision::deny, std::string_view("deny")},
        std::pair{ApprovalDecision::noDecision, std::string_view("noDecision")},
    };
};

/// One question an agent asks through its question tool.
struct AgentQuestion {
    struct Option {
        std::string label;
        std::optional<std::string> description{};

        bool operator==(const Option&) const = default;
    };

    std::string question;
    std::optional<std::string> header{};
    std::vector<Option> options;
    bool multiSelect = false;

    bool operator==(const AgentQuestion&) const = default;
};

/// One field of a call's input, beside the call's summary: its name (a
/// nested field as `edits[0].old_string`) and its value as text, a text
/// quoted where it could read as another kind of value ("5" against 5).
struct CallField {
    std::string name;
    std::string value;

    bool operator==(const CallField&) const = default;
};

/// A pending permission request or set of questions that may be answered
/// from the phone.
struct ApprovalTicket {
    /// Ten lowercase hexadecimal digits; the user names the ticket by it.
    std::string id;
    RunKey run;
    std::string toolName;
    std::string summary;
    std::optional<std::string> cwd{};
    std::optional<std::vector<AgentQuestion>> questions{};
    /// The call's other input fields, so that the call is shown whole.
    std::vector<CallField> fields{};
    /// Set when the request was cut to fit the service's line: the phone
    /// cannot show it whole.
    bool cut = false;
    /// The rule the hook wrote the call by; an older hook's ticket has none.
    std::optional<int64_t> form{};
    /// When the hook made the request, to the fraction of a second: requests
    /// are shown in the order they came. An older hook's ticket has none.
    std::optional<Date> createdAt{};

    /// The rule this version's hook writes the call by: the main text whole,
    /// every other field unambiguously named, every text value that could
    /// read as another kind of value quoted, every cut marked.
    static constexpr int64_t currentForm = 3;

    /// Only a ticket made by the current rule and cut nowhere shows the call
    /// whole, so only such a ticket is offered for approval anywhere.
    bool showsCallWhole() const { return form == currentForm && !cut; }
    /// An empty question list is a plain permission request.
    bool isQuestion() const { return questions && !questions->empty(); }
    /// The call as people read it: its main text, then each other field as
    /// "name: value", a line each, the agent's own words about the call
    /// (its description or justification) after every field of the call.
    std::vector<std::string> callLines() const;

    bool operator==(const ApprovalTicket&) const = default;
};

template <>
struct JSONCoder<AgentQuestion::Option> {
    static Json encode(const AgentQuestion::Option& option);
    static AgentQuestion::Option decode(const Json& value);
};

template <>
struct JSONCoder<AgentQuestion> {
    static Json encode(const AgentQuestion& question);
    static AgentQuestion decode(const Json& value);
};

template <>
struct JSONCoder<CallField> {
    static Json encode(const CallField& field);
    static CallField decode(const Json& value);
};

template <>
struct JSONCoder<ApprovalTicket> {
    static Json encode(const ApprovalTicket& ticket);
    static ApprovalTicket decode(const Json& value);
};

} // namespace orvia
