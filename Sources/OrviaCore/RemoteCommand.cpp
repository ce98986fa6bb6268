#include "OrviaCore/RemoteCommand.hpp"

#include <algorithm>
#include <charconv>

#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

// An optional sign and ASCII digits that fit 64 bits; nothing else (no
// blanks, no fraction, no overflow) is a number.
std::optional<int64_t> integer(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes "-" but not "+".
    std::string_view number = text.front() == '+' ? digits : text;
    int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) result.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return result;
}

std::optional<RemoteCommand> colonForm(std::string_view text) {
    if (text.find(':') == std::string_view::npos || text.find(' ') != std::string_view::npos) return std::nullopt;
    const auto colon = text.find(':');
    const std::string head = UnicodeText::lowercased(text.substr(0, colon));
    std::string id(text.substr(colon + 1));
    if (head == "approve") return RemoteCommand::Approve{std::move(id)};
    if (head == "deny") return RemoteCommand::Deny{std::move(id)};
    return std::nullopt;
}

std::string commandWord(std::string_view first) {
    std::string word = UnicodeText::lowercased(first);
    if (!word.empty() && word.front() == '/') word.erase(0, 1);
    if (auto at = word.find('@'); at != std::string::npos) word.erase(at);
    return word;
}

} // namespace

const std::array<RemoteCommand::MenuItem, 10> RemoteCommand::menu{{
    {"status", "What's running right now"},
    {"report", "What happened while you were away"},
    {"pause", "Pause all agents, or one: /pause 2"},
    {"resume", "Resume all agents, or one: /resume 2"},
    {"stayawake", "Keep the computer awake: /stayawake 90"},
    {"release", "End the stay-awake hold"},
    {"sleep", "Put the computer to sleep now"},
    {"off", "Turn Orvia off"},
    {"on", "Turn Orvia on"},
    {"help", "All commands"},
}};

std::optional<RemoteCommand> RemoteCommand::parse(std::string_view text) {
    const std::string trimmed = UnicodeText::trimmed(text);
    if (auto command = colonForm(trimmed)) return command;

    const auto parts = words(trimmed);
    if (parts.empty()) return std::nullopt;
    const std::string word = commandWord(parts.front());
    const std::vector<std::string_view> args(parts.begin() + 1, parts.end());
    const std::optional<std::string_view> arg = args.empty() ? std::nullopt : std::optional(args.front());
    auto argString = [&]() -> std::optional<std::string> {
        if (!arg) return std::nullopt;
        return std::string(*arg);
    };
    auto number = [&](int64_t fallback, int64_t lowest, int64_t highest) {
        const int64_t value = arg ? integer(*arg).value_or(fallback) : fallback;
        return std::clamp(value, lowest, highest);
    };

    if (word == "help" || word == "start" || word == "commands") return Help{};
    if (word == "status" || word == "s") return Status{};
    if (word == "report" || word == "r") return Report{number(12, 1, 720)};
    if (word == "pause") return Pause{argString()};
    if (word == "resume") return Resume{argString()};
    if (word == "stayawake" || word == "awake" || word == "wake") return StayAwake{number(60, 1, 1440)};
    if (word == "release") return Release{};
    if (word == "sleep") return Sleep{arg && UnicodeText::lowercased(*arg) == "now"};
    if (word == "approve") return arg ? std::optional<RemoteCommand>(Approve{std::string(*arg)}) : std::nullopt;
    if (word == "deny") return arg ? std::optional<RemoteCommand>(Deny{std::string(*arg)}) : std::nullopt;
    if (word == "on" || word == "enable") return Enable{true};
    if (word == "off" || word == "disable") return Enable{false};
    if (word == "cancel") return Cancel{};
    if (word == "answer") {
        if (args.size() < 3) return std::nullopt;
        auto question = integer(args[1]);
        if (!question) return std::nullopt;
        return Answer{std::string(args[0]), *question, std::string(args[2])};
    }
    return std::nullopt;
}

bool RemoteCommand::changesWhatRuns() const {
    return !std::holds_alternative<Report>(*this) && !std::holds_alternative<Help>(*this) &&
           !std::holds_alternative<Status>(*this) && !std::holds_alternative<Cancel>(*this);
}

std::optional<std::optional<RunKey>> RemoteCommand::resolve(const std::optional<std::string>& target,
                                                            const std::vector<Run>& runs) {
    // Engaged but empty: every run.
    if (!target) return std::make_optional(std::optional<RunKey>());
    const std::string& t = *target;

    if (auto n = integer(t); n && *n >= 1 && static_cast<uint64_t>(*n) <= runs.size())
        return runs[static_cast<std::size_t>(*n - 1)].key;

    if (auto exact = RunKey::parsing(t)) {
        for (const auto& run : runs)
            if (run.key == *exact) return run.key;
    }

    for (const auto& run : runs)
        if (run.key.session.starts_with(t)) return run.key;
    return std::nullopt;
}

} // namespace orvia
