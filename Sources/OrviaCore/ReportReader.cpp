#include "OrviaCore/ReportReader.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia::ReportReader {

namespace {

using Outcome = Report::RunSummary::Outcome;

/// The keys of each object, sorted as the JSON text has them.
constexpr std::array reportKeys{std::string_view("generatedAt"), std::string_view("guards"), std::string_view("runs"),
                                std::string_view("since"), std::string_view("sleeps")};
constexpr std::array summaryKeys{std::string_view("firstSeen"),     std::string_view("lastSeen"),
                                 std::string_view("outcome"),       std::string_view("pauses"),
                                 std::string_view("project"),       std::string_view("run"),
                                 std::string_view("turnsFinished"), std::string_view("workingSeconds")};
constexpr std::array runKeys{std::string_view("agent"), std::string_view("session")};

enum ReportKey { generatedAt, guards, runs, since, sleeps };
enum SummaryKey { firstSeen, lastSeen, outcome, pauses, project, run, turnsFinished, workingSeconds };
enum RunKeyKey { agent, session };

/// Every key of each object but the project is required.
constexpr unsigned all(std::size_t count) { return (1u << count) - 1; }
constexpr unsigned summaryRequired = all(summaryKeys.size()) & ~(1u << project);

/// No run's summary takes fewer bytes: its required keys alone take more.
constexpr std::size_t minimalSummaryBytes = 128;

/// One open object or array, and the key whose value comes next.
struct Frame {
    enum class Kind { envelope, report, guards, sleeps, runs, summary, pauses, runKey } kind;
    std::size_t level = 0; // an envelope's place
    unsigned seen = 0;
    int key = -1;
};

template <std::size_t N>
int indexOf(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (keys[i] == key) return static_cast<int>(i);
    return -1;
}

class Handler : public nlohmann::json_sax<Json> {
public:
    /// `runs`: room for that many runs, so they are never moved.
    Handler(const std::vector<std::string_view>& envelope, std::size_t runs) : envelope_(envelope) {
        report_.runs.reserve(runs);
    }

    std::optional<Report> result() && {
        if (!done_) return std::nullopt;
        return std::move(report_);
    }

    bool null() override {
        if (!at(Frame::Kind::summary, project)) return false;
        summary().project.reset();
        return true;
    }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t value) override {
        if (at(Frame::Kind::summary, turnsFinished)) {
            summary().turnsFinished = value;
            return true;
        }
        return number_float(static_cast<double>(value), {});
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (at(Frame::Kind::summary, turnsFinished)) {
            if (value > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) return false;
            summary().turnsFinished = static_cast<int64_t>(value);
            return true;
        }
        return number_float(static_cast<double>(value), {});
    }
    bool number_float(number_float_t value, const string_t&) override {
        if (!at(Frame::Kind::summary, workingSeconds)) return false;
        summary().workingSeconds = value;
        return true;
    }
    bool binary(binary_t&) override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool string(string_t& value) override {
        if (stack_.empty()) return false;
        Frame& frame = stack_.back();
        switch (frame.kind) {
        case Frame::Kind::guards: report_.guards.push_back(std::move(value)); return true;
        case Frame::Kind::sleeps: report_.sleeps.push_back(std::move(value)); return true;
        case Frame::Kind::pauses: summary().pauses.push_back(std::move(value)); return true;
        case Frame::Kind::report:
            if (frame.key == generatedAt) return date(value, report_.generatedAt);
            if (frame.key == since) return date(value, report_.since);
            return false;
        case Frame::Kind::summary:
            if (frame.key == firstSeen) return date(value, summary().firstSeen);
            if (frame.key == lastSeen) return date(value, summary().lastSeen);
            if (frame.key == project) {
                summary().project = std::move(value);
                return true;
            }
            if (frame.key == outcome) {
                auto item = enumFromRawValue<Outcome>(value);
                if (item) summary().outcome = *item;
                return item.has_value();
            }
            return false;
        case Frame::Kind::runKey:
            if (frame.key == agent) summary().run.agent = AgentKind(std::move(value));
            else summary().run.session = std::move(value);
            return true;
        case Frame::Kind::envelope:
        case Frame::Kind::runs: return false;
        }
        return false;
    }

    bool start_object(std::size_t) override {
        if (done_) return false;
        if (stack_.empty()) return open(envelope_.empty() ? Frame{Frame::Kind::report} : Frame{Frame::Kind::envelope});
        const Frame& frame = stack_.back();
        if (frame.kind == Frame::Kind::envelope && frame.key == 0)
            return open(frame.level + 1 < envelope_.size() ? Frame{Frame::Kind::envelope, frame.level + 1}
                                                           : Frame{Frame::Kind::report});
        if (frame.kind == Frame::Kind::runs) {
            report_.runs.emplace_back();
            return open(Frame{Frame::Kind::summary});
        }
        if (at(Frame::Kind::summary, run)) return open(Frame{Frame::Kind::runKey});
        return false;
    }

    bool key(string_t& name) override {
        Frame& frame = stack_.back();
        switch (frame.kind) {
        case Frame::Kind::envelope: return take(frame, name == envelope_[frame.level] ? 0 : -1);
        case Frame::Kind::report: return take(frame, indexOf(reportKeys, name));
        case Frame::Kind::summary: return take(frame, indexOf(summaryKeys, name));
        case Frame::Kind::runKey: return take(frame, indexOf(runKeys, name));
        default: return false;
        }
    }

    bool end_object() override {
        const Frame frame = stack_.back();
        stack_.pop_back();
        if (stack_.empty()) done_ = true;
        switch (frame.kind) {
        case Frame::Kind::envelope: return frame.seen == 1;
        case Frame::Kind::report: return frame.seen == all(reportKeys.size());
        case Frame::Kind::summary: return (frame.seen & summaryRequired) == summaryRequired;
        case Frame::Kind::runKey: return frame.seen == all(runKeys.size());
        default: return false;
        }
    }

    bool start_array(std::size_t) override {
        if (at(Frame::Kind::report, guards)) return open(Frame{Frame::Kind::guards});
        if (at(Frame::Kind::report, sleeps)) return open(Frame{Frame::Kind::sleeps});
        if (at(Frame::Kind::report, runs)) return open(Frame{Frame::Kind::runs});
        if (at(Frame::Kind::summary, pauses)) return open(Frame{Frame::Kind::pauses});
        return false;
    }

    bool end_array() override {
        stack_.pop_back();
        return true;
    }

private:
    /// Whether the next value is that of `key` in an object of `kind`.
    bool at(Frame::Kind kind, int key) const {
        return !stack_.empty() && stack_.back().kind == kind && stack_.back().key == key;
    }

    bool open(Frame frame) {
        stack_.push_back(frame);
        return true;
    }

    /// A known key, each once in its object.
    static bool take(Frame& frame, int key) {
        if (key < 0 || (frame.seen & (1u << key))) return false;
        frame.seen |= 1u << key;
        frame.key = key;
        return true;
    }

    static bool date(const std::string& text, Date& into) {
        auto parsed = parseISODate(text);
        if (parsed) into = *parsed;
        return parsed.has_value();
    }

    Report::RunSummary& summary() { return report_.runs.back(); }

    const std::vector<std::string_view>& envelope_;
    std::vector<Frame> stack_;
    Report report_;
    bool done_ = false;
};

/// Hands `handler` the events of `text` where the text is JSON at its
/// plainest, as `ReportJSON::text` mostly writes it: no blanks, strings of
/// printable ASCII without escapes, numbers in JSON's own form, every event
/// what the JSON library would give. False as soon as anything else comes,
/// which the library then reads, or the handler refuses; true once the whole
/// text was one value.
class PlainScanner {
public:
    PlainScanner(std::string_view text, Handler& handler) : text_(text), handler_(handler) {}

    bool run() { return value() && at_ == text_.size(); }

private:
    bool value() {
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
        case '{': return object();
        case '[': return array();
        case '"': {
            std::string text;
            return string(text) && handler_.string(text);
        }
        case 'n':
            if (text_.substr(at_, 4) != "null") return false;
            at_ += 4;
            return handler_.null();
        default: return number();
        }
    }

    bool object() {
        ++at_;
        if (!handler_.start_object(unknownSize)) return false;
        if (take('}')) return handler_.end_object();
        do {
            std::string key;
            if (!is('"') || !string(key) || !handler_.key(key) || !take(':') || !value()) return false;
        } while (take(','));
        return take('}') && handler_.end_object();
    }

    bool array() {
        ++at_;
        if (!handler_.start_array(unknownSize)) return false;
        if (take(']')) return handler_.end_array();
        do {
            if (!value()) return false;
        } while (take(','));
        return take(']') && handler_.end_array();
    }

    bool string(std::string& out) {
        const std::size_t start = ++at_;
        for (; at_ < text_.size(); ++at_) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                out.assign(text_.substr(start, at_++ - start));
                return true;
            }
            if (c < 0x20 || c > 0x7e || c == '\\') return false;
        }
        return false;
    }

    /// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool number() {
        const std::size_t start = at_;
        take('-');
        if (!digit()) return false;
        if (!take('0'))
            while (digit()) ++at_;
        bool whole = true;
        if (take('.')) {
            whole = false;
            if (!digits()) return false;
        }
        if (take('e') || take('E')) {
            whole = false;
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        if (whole && *first == '-') {
            int64_t number = 0;
            auto [end, error] = std::from_chars(first, last, number);
            return error == std::errc() && end == last && handler_.number_integer(number);
        }
        if (whole) {
            uint64_t number = 0;
            auto [end, error] = std::from_chars(first, last, number);
            return error == std::errc() && end == last && handler_.number_unsigned(number);
        }
        double number = 0;
        auto [end, error] = std::from_chars(first, last, number);
        static const std::string noText;
        return error == std::errc() && end == last && handler_.number_float(number, noText);
    }

    bool digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
    bool digits() {
        if (!digit()) return false;
        while (digit()) ++at_;
        return true;
    }
    bool is(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool take(char c) {
        if (!is(c)) return false;
        ++at_;
        return true;
    }

    static constexpr std::size_t unknownSize = static_cast<std::size_t>(-1);
    std::string_view text_;
    Handler& handler_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<Report> read(std::string_view text, const std::vector<std::string_view>& envelope) {
    const std::size_t runs = text.size() / minimalSummaryBytes;
    {
        Handler handler(envelope, runs);
        if (PlainScanner(text, handler).run()) return std::move(handler).result();
    }
    Handler handler(envelope, runs);
    if (!Json::sax_parse(text.begin(), text.end(), &handler)) return std::nullopt;
    return std::move(handler).result();
}

} // namespace orvia::ReportReader
