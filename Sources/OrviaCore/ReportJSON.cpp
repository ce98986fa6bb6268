#include "OrviaCore/ReportJSON.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace orvia::ReportJSON {

namespace {

/// Text JSON writes as it is: printable ASCII without quote or backslash.
bool isPlain(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
    return true;
}

/// Keys and values are written in the order and the form the JSON library
/// gives: keys sorted, and whatever is not plain written by the library itself.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void string(std::string_view text) {
        if (!isPlain(text)) {
            out_ += OrviaJSON::encode(Json(std::string(text)), false);
            return;
        }
        out_ += '"';
        out_ += text;
        out_ += '"';
    }

    void number(double value) {
        // A whole number far from the limits of exact doubles: the library's
        // shortest digits, with ".0" after them.
        if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15 && value != 0) {
            out_ += std::to_string(static_cast<int64_t>(value));
            out_ += ".0";
            return;
        }
        out_ += OrviaJSON::encode(Json(value), false);
    }

    void key(std::string_view name) {
        out_ += '"';
        out_ += name;
        out_ += "\":";
    }

    void strings(const std::vector<std::string>& texts) {
        out_ += '[';
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) out_ += ',';
            string(texts[i]);
        }
        out_ += ']';
    }

    /// A key after the object's first.
    void nextKey(std::string_view name) {
        out_ += ',';
        key(name);
    }

    void summary(const Report::RunSummary& summary) {
        out_ += '{';
        key("firstSeen");
        string(formatISODate(summary.firstSeen));
        nextKey("lastSeen");
        string(formatISODate(summary.lastSeen));
        nextKey("outcome");
        string(rawValue(summary.outcome));
        nextKey("pauses");
        strings(summary.pauses);
        if (summary.project) {
            nextKey("project");
            string(*summary.project);
        }
        nextKey("run");
        out_ += '{';
        key("agent");
        string(summary.run.agent.rawValue);
        nextKey("session");
        string(summary.run.session);
        out_ += '}';
        nextKey("turnsFinished");
        out_ += std::to_string(summary.turnsFinished);
        nextKey("workingSeconds");
        number(summary.workingSeconds);
        out_ += '}';
    }

private:
    std::string& out_;
};

} // namespace

std::string text(const Report& report) {
    std::string out;
    // About what a run's summary takes.
    out.reserve(256 + report.runs.size() * 280);
    Writer writer(out);
    out += '{';
    writer.key("generatedAt");
    writer.string(formatISODate(report.generatedAt));
    writer.nextKey("guards");
    writer.strings(report.guards);
    writer.nextKey("runs");
    out += '[';
    for (std::size_t i = 0; i < report.runs.size(); ++i) {
        if (i > 0) out += ',';
        writer.summary(report.runs[i]);
    }
    out += ']';
    writer.nextKey("since");
    writer.string(formatISODate(report.since));
    writer.nextKey("sleeps");
    writer.strings(report.sleeps);
    out += '}';
    return out;
}

} // namespace orvia::ReportJSON
