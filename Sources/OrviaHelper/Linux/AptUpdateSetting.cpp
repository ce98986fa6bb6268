#include "OrviaHelper/AptUpdateSetting.hpp"

#include <unistd.h>

#include <cerrno>

#include "OrviaCore/UnicodeText.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaPlatform/Shell.hpp"

namespace orvia {

namespace {

constexpr TimeInterval readTimeout = 30;
constexpr std::string_view variable = "VALUE";

} // namespace

std::optional<std::string> AptUpdateSetting::valueFromShellOutput(std::string_view output) {
    const std::string prefix = std::string(variable) + "='";
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (!line.starts_with(prefix) || !line.ends_with('\'') || line.size() < prefix.size() + 1) continue;
        line = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // apt-config writes a quote inside the value as '\''.
        std::string value;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line.substr(i).starts_with("'\\''")) {
                value += '\'';
                i += 3;
            } else {
                value += line[i];
            }
        }
        return UnicodeText::trimmed(value);
    }
    return std::nullopt;
}

std::optional<std::string> AptUpdateSetting::read() {
    try {
        auto result = Shell::run(aptConfig_, {"shell", std::string(variable), std::string(key)}, std::nullopt,
                                 std::nullopt, readTimeout);
        if (!result.ok()) return std::nullopt;
        return valueFromShellOutput(result.stdout);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AptUpdateSetting::deferUpdates() {
    AtomicFile::write(dropIn(), std::string(key) + " \"0\";\n", 0644);
}

void AptUpdateSetting::restore(const std::string&) {
    if (::unlink(dropIn().c_str()) != 0 && errno != ENOENT) throw fileFailure(errno, "cannot remove", dropIn());
}

} // namespace orvia
