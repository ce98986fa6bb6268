#include "OrviaAgents/TicketContent.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "OrviaAgents/ClaudeStyleHooks.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

/// Nested deeper than this, a value is written as its JSON text.
constexpr int maximumDepth = 16;

/// The first `bytes` bytes of a text too long for them, cut between
/// characters, and "…".
std::string cutWithMark(std::string_view text, std::size_t bytes) {
    return UnicodeText::prefixBytes(text, bytes) + "\u2026";
}

/// Bytes left for a ticket's texts; what does not fit is cut with "…".
class Budget {
public:
    explicit Budget(std::size_t bytes) : left_(bytes) {}

    bool cut() const { return cut_; }

    /// Whether `take` would keep a text of `bytes` bytes whole.
    bool fits(std::size_t bytes) const { return !cut_ && bytes < left_; }

    /// The text whole while it fits, else the part that fits and "…";
    /// nothing at all once the budget is spent. Every text counts a byte at
    /// least, so no number of empty texts fits.
    std::string take(std::string_view text) {
        if (cut_) return "";
        if (text.size() < left_) {
            left_ -= text.size() + 1;
            return std::string(text);
        }
        cut_ = true;
        std::string part = cutWithMark(text, left_);
        left_ = 0;
        return part;
    }

    std::optional<std::string> takeAny(const std::optional<std::string>& text) {
        if (!text) return text;
        return take(std::string_view(*text));
    }

private:
    std::size_t left_;
    bool cut_ = false;
};

void addField(std::vector<CallField>& fields, Budget& budget, const std::string& name, std::string_view value) {
    if (budget.cut()) return;
    std::string shownName = budget.take(name);
    fields.push_back({std::move(shownName), budget.take(value)});
}

bool isPlainKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string quoted(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A key as it stands when it can be read only as itself; else as a JSON
// string, so that no key reads as a path ("a.b" against a nested b), an
// index, a "name: value" line or another key.
std::string shownKey(const std::string& key) {
    if (!key.empty() && std::all_of(key.begin(), key.end(), isPlainKeyCharacter)) return key;
    return quoted(key);
}

// A number as people write it, looser than JSON's: "05", "+5", ".5", "5.",
// "1e3", "0x1f", "inf", "nan".
bool readsAsNumber(std::string_view text) {
    if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
    const char* end = text.data() + text.size();
    if (text.starts_with("0x")) {
        unsigned long long whole = 0;
        return text.size() > 2 && std::from_chars(text.data() + 2, end, whole, 16).ptr == end;
    }
    double number = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && stop == end && (error == std::errc{} || error == std::errc::result_out_of_range);
}

// Whether a person could take the text for a value of another kind: a
// number, true, false, null, a list or object, or a quoted text; an empty
// text reads as no value at all. It is judged in any letter case by the
// form the text shares with its look-alikes (UnicodeText::lookalikeForm),
// in which a double quote reads as two single ones, "0" as "O", "1" as "l".
bool readsAsAnotherValue(const std::string& text) {
    const auto form = UnicodeText::lookalikeForm(text);
    if (!form) return true;
    std::string reading;
    for (std::size_t at = 0; at < form->size(); ++at) {
        const bool doubleQuote = form->compare(at, 2, "''") == 0;
        reading += doubleQuote ? '"' : (*form)[at];
        if (doubleQuote) ++at;
    }
    if (reading.empty() || reading.front() == '"') return true;
    std::string digits = reading;
    std::replace(digits.begin(), digits.end(), 'O', '0');
    std::replace(digits.begin(), digits.end(), 'l', '1');
    for (const std::string& candidate : {UnicodeText::lowercased(reading), UnicodeText::lowercased(digits)})
        if (Json::accept(candidate) || readsAsNumber(candidate)) return true;
    return false;
}

// A text value as it stands when it can be read only as a text; else as a
// JSON string, so that "5" never reads as 5, nor "false" as false.
std::string shownText(const std::string& text) {
    return readsAsAnotherValue(text) ? quoted(text) : text;
}

// Every leaf of the value as its own field: objects' members by "name.key",
// lists' elements by "name[i]", texts as they are, other values as JSON.
void flatten(std::vector<CallField>& fields, Budget& budget, const std::string& name, const Json& value, int depth) {
    if (budget.cut()) return;
    if (depth < maximumDepth && value.is_object() && !value.empty()) {
        for (const auto& [key, member] : value.items())
            flatten(fields, budget, name.empty() ? shownKey(key) : name + "." + shownKey(key), member, depth + 1);
    } else if (depth < maximumDepth && value.is_array() && !value.empty()) {
        for (std::size_t index = 0; index < value.size(); ++index)
            flatten(fields, budget, name + "[" + std::to_string(index) + "]", value[index], depth + 1);
    } else if (value.is_string()) {
        // A text that does not fit is cut, and its ticket never offered: how it reads matters not.
        const auto& text = value.get_ref<const std::string&>();
        addField(fields, budget, name, budget.fits(text.size()) ? shownText(text) : text);
    } else {
        addField(fields, budget, name, value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

} // namespace

void TicketContent::fillCall(ApprovalTicket& ticket, const std::optional<Json>& input) {
    Budget budget(callBytes);
    ticket.fields.clear();
    auto main = ClaudeStyleHooks::mainText(input);
    ticket.summary = main ? budget.take(main->text) : "";
    if (input && input->is_object()) {
        for (const auto& [key, member] : input->items())
            if (!main || key != main->key) flatten(ticket.fields, budget, shownKey(key), member, 1);
    } else if (input && !input->is_null()) {
        // No key is shown bare in brackets, so this reads as no key of an object.
        flatten(ticket.fields, budget, "(input)", *input, 1);
    }
    ticket.cut = ticket.cut || budget.cut();
}

void TicketContent::fillToolName(ApprovalTicket& ticket, std::string_view name) {
    if (name.size() <= toolNameBytes) {
        ticket.toolName = std::string(name);
        return;
    }
    ticket.toolName = cutWithMark(name, toolNameBytes);
    ticket.cut = true;
}

void TicketContent::fillQuestions(ApprovalTicket& ticket, std::vector<AgentQuestion> questions) {
    Budget budget(questionBytes);
    std::vector<AgentQuestion> kept;
    for (auto& question : questions) {
        if (budget.cut()) break;
        question.question = budget.take(question.question);
        question.header = budget.takeAny(question.header);
        std::vector<AgentQuestion::Option> options;
        for (auto& option : question.options) {
            if (budget.cut()) break;
            options.push_back({budget.take(option.label), budget.takeAny(option.description)});
        }
        question.options = std::move(options);
        kept.push_back(std::move(question));
    }
    ticket.questions = std::move(kept);
    ticket.cut = ticket.cut || budget.cut();
}

} // namespace orvia
