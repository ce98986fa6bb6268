#include "OrviaPlatform/ToolLocation.hpp"

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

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

OrviaPaths::SiblingSearch findTool(const fs::path& installDirectory, const fs::path& executableDirectory,
                                   const TrustRule& rule) {
    const fs::path installed = installDirectory / "orvia";
    std::vector<std::string> skipped;
    if (isExecutableFile(installed)) {
        const auto why = rule.distrustProgram(installed);
        if (!why) return {installed, {}};
        skipped.push_back("passed over " + installed.string() + ": " + *why);
    }
    auto search = OrviaPaths::findSibling("orvia", executableDirectory, installDirectory, rule);
    // The installed copy is one of the search's candidates too: named once.
    for (auto& line : search.skipped)
        if (std::find(skipped.begin(), skipped.end(), line) == skipped.end()) skipped.push_back(std::move(line));
    search.skipped = std::move(skipped);
    return search;
}

std::optional<std::string> cliPath(const fs::path& installDirectory, const fs::path& executableDirectory) {
    if (auto program = findTool(installDirectory, executableDirectory).program) return program->string();
    return std::nullopt;
}

std::string hookCommand(const std::string& cliPath) {
    bool plain = !cliPath.empty() && std::all_of(cliPath.begin(), cliPath.end(), isPlainWordCharacter);
    return (plain ? cliPath : shellQuote(cliPath)) + " hook";
}

} // namespace orvia::ToolLocation
