#include "OrviaPlatform/ToolLocation.hpp"

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <system_error>

#include "OrviaAgents/ShellQuote.hpp"

namespace orvia::ToolLocation {

namespace {

namespace fs = std::filesystem;

bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Characters that mean nothing to a POSIX shell inside a word.
bool isPlainWordCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("/._+,:@%=-").find(c) != std::string_view::npos;
}

} // namespace

std::string cliPath(const fs::path& installDirectory, const fs::path& executableDirectory) {
    fs::path installed = installDirectory / "orvia";
    if (isExecutableFile(installed)) return installed.string();
    return OrviaPaths::sibling("orvia", executableDirectory, installDirectory).string();
}

std::string hookCommand(const std::string& cliPath) {
    bool plain = !cliPath.empty() && std::all_of(cliPath.begin(), cliPath.end(), isPlainWordCharacter);
    return (plain ? cliPath : shellQuote(cliPath)) + " hook";
}

} // namespace orvia::ToolLocation
