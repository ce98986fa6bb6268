#include "OrviaPlatform/SystemdUnit.hpp"

#include <cstdio>
#include <string_view>

namespace orvia {

namespace {

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

/// "%" doubled, so systemd's specifier expansion gives the text back.
std::string escapeSpecifiers(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

/// A value systemd takes up to the end of the line.
std::string lineValue(std::string_view key, std::string_view text) {
    for (char c : text)
        if (c == '\n' || c == '\r') throw SystemdUnitError(std::string(key) + " cannot hold a line break: " + std::string(text));
    return escapeSpecifiers(text);
}

bool isPlain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._+,:@=-").find(c) != std::string_view::npos;
}

/// One word of a command line. `expandsVariables`: systemd replaces "$NAME"
/// in this word, so a "$" of ours is written "$$".
std::string commandWord(std::string_view word, bool expandsVariables) {
    bool plain = !word.empty();
    for (char c : word) plain = plain && isPlain(c);
    if (plain) return std::string(word);

    std::string out = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (isControl(c)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            out += escaped;
        } else if (c == '%') {
            out += "%%";
        } else if (c == '$' && expandsVariables) {
            out += "$$";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string commandLine(std::string_view key, const std::vector<std::string>& words) {
    if (words.empty()) throw SystemdUnitError(std::string(key) + " needs a program");
    const std::string& program = words.front();
    for (char c : program)
        if (c == '"' || c == '\'' || c == '\\' || isControl(c))
            throw SystemdUnitError("systemd cannot start a program whose path holds a quote, a backslash or a control "
                                   "character: " + program);
    std::string line = commandWord(program, false);
    for (std::size_t i = 1; i < words.size(); ++i) line += " " + commandWord(words[i], true);
    return line;
}

} // namespace

std::string SystemdUnit::render() const {
    // Without a log file: to the manager's journal, and no file is opened for the program.
    const std::string output = log.empty() ? "journal" : "append:" + lineValue("StandardOutput", log.string());
    std::string text = "[Unit]\n"
                       "Description=" + lineValue("Description", description) + "\n"
                       "StartLimitIntervalSec=" + std::to_string(startLimitIntervalSec) + "\n"
                       "\n"
                       "[Service]\n";
    if (!execStartPre.empty()) text += "ExecStartPre=" + commandLine("ExecStartPre", execStartPre) + "\n";
    text += "ExecStart=" + commandLine("ExecStart", execStart) + "\n";
    if (!execStopPost.empty()) text += "ExecStopPost=" + commandLine("ExecStopPost", execStopPost) + "\n";
    text += "Restart=" + lineValue("Restart", restart) + "\n"
            "RestartSec=" + std::to_string(restartSec) + "\n";
    if (!restartPreventExitStatus.empty()) {
        text += "RestartPreventExitStatus=";
        for (std::size_t i = 0; i < restartPreventExitStatus.size(); ++i)
            text += (i ? " " : "") + std::to_string(restartPreventExitStatus[i]);
        text += "\n";
    }
    return text + "StandardOutput=" + output + "\n"
                  "StandardError=" + output + "\n"
                  "\n"
                  "[Install]\n"
                  "WantedBy=" + lineValue("WantedBy", wantedBy) + "\n";
}

std::optional<std::string> SystemdUnit::program(std::string_view text) {
    constexpr std::string_view key = "\nExecStart=";
    const auto at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(at + key.size());
    line = line.substr(0, line.find('\n'));
    std::string word;
    const bool quoted = line.starts_with('"');
    for (std::size_t i = quoted ? 1 : 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted ? c == '"' : c == ' ') break;
        if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
        word += line[i];
    }
    return word;
}

} // namespace orvia
