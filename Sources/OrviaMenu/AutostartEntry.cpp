#include "OrviaMenu/AutostartEntry.hpp"

#include <cstdio>
#include <sstream>
#include <system_error>

#include "OrviaCore/UnicodeText.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileText.hpp"

namespace orvia {

namespace fs = std::filesystem;

namespace {

/// Inside a quoted argument these four need a backslash before them.
bool escapedInQuotes(char c) {
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

/// `path` with its control characters written as escapes, for an error text.
std::string visiblePath(const std::string& path) {
    std::string shown;
    for (const char c : path) {
        if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else if (isControl(c)) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
            shown += escape;
        } else shown += c;
    }
    return shown;
}

/// `value` of a key in the main group, or empty when absent.
std::string keyValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        if (UnicodeText::trimmed(line.substr(0, equals)) == key) return UnicodeText::trimmed(line.substr(equals + 1));
    }
    return {};
}

} // namespace

AutostartEntry::AutostartEntry(fs::path file, fs::path program) : file_(std::move(file)), program_(std::move(program)) {}

AutostartEntry AutostartEntry::forThisProgram(const OrviaPaths::UserDirs& dirs) {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) program = OrviaPaths::executableDir() / "OrviaMenu";
    return AutostartEntry(defaultFile(dirs), std::move(program));
}

fs::path AutostartEntry::defaultFile(const OrviaPaths::UserDirs& dirs) {
    return dirs.configHome / "autostart" / "orvia.desktop";
}

std::string AutostartEntry::execValue(const std::string& program) {
    // A desktop entry's value is one line of text: a control character has
    // no place in it, and escaping it would not bring it back to every
    // desktop's launcher the same way.
    for (const char c : program)
        if (isControl(c))
            throw AutostartError("a desktop entry cannot start a program whose path holds a control character: " +
                                 visiblePath(program));
    // First the argument's own quoting; a literal percent sign is doubled so
    // it is not read as a field code.
    std::string quoted = "\"";
    for (const char c : program) {
        if (escapedInQuotes(c)) quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    // Then the key file's string escape, which a reader undoes first.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::string AutostartEntry::contents() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvia\n"
           "Comment=Keeps the computer awake while coding agents work\n"
           "Exec=" + execValue(program_.string()) + "\n"
           "Icon=orvia\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEntry::isEnabled() const {
    std::optional<std::string> text;
    try {
        text = FileText::readIfPresent(file_);
    } catch (const std::exception&) {
        return false;
    }
    if (!text) return false;
    return keyValue(*text, "Hidden") != "true" && keyValue(*text, "X-GNOME-Autostart-enabled") != "false";
}

void AutostartEntry::enable() const {
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    if (error) throw AutostartError("could not make " + file_.parent_path().string() + ": " + error.message());
    try {
        AtomicFile::write(file_, contents());
    } catch (const std::system_error& failure) {
        throw AutostartError("could not write " + file_.string() + ": " + failure.code().message());
    }
}

void AutostartEntry::disable() const {
    std::error_code error;
    fs::remove(file_, error);
    if (error) throw AutostartError("could not remove " + file_.string() + ": " + error.message());
}

} // namespace orvia
