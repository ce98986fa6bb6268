#include "OrviaPlatform/TerminalLauncher.hpp"

#include <unistd.h>

#include <system_error>

#include "OrviaAgents/ProviderRegistry.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaPlatform/Linux/DetachedProcess.hpp"

namespace orvia::TerminalLauncher {

namespace fs = std::filesystem;

namespace {

bool isAllowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string scriptName(const std::string& name) {
    std::string file;
    for (char c : name) {
        // One "_" per character: a UTF-8 sequence's continuation bytes add none.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
        file += isAllowed(c) ? c : '_';
    }
    return file + ".command";
}

std::string scriptText(const std::string& command, bool zsh) {
    return std::string(zsh ? "#!/bin/zsh -l\n" : "#!/bin/bash -l\n") + command + "\nexec $SHELL -l\n";
}

void open(const std::string& command, const std::string& name, const fs::path& folder, const Programs& programs) {
    // No one else can write the folder or any above it, so until the
    // terminal reads the script its path names only what was written here.
    const fs::path script = OrviaPaths::privateFolder(folder) / scriptName(name);
    AtomicFile::write(script, scriptText(command, isExecutableFile(programs.zsh)), 0700, AtomicFile::AtLink::replace);
    DetachedProcess::start(programs.terminal.string(), {"-e", script.string()});
}

NoResumeCommandError::NoResumeCommandError(const RunKey& run, std::string_view why)
    : std::runtime_error("No resume command for " + UnicodeText::controlsEscaped(run.description()) + ": " +
                         std::string(why)) {}

void resume(const RunKey& run, const std::optional<std::string>& cwd, const fs::path& folder, const Programs& programs) {
    // A real folder's name never holds a NUL, and a script holding one would not run at all.
    if (cwd && cwd->find('\0') != std::string::npos)
        throw NoResumeCommandError(run, "its folder's name holds a NUL character");
    const AgentProvider* provider = ProviderRegistry::provider(run.agent);
    auto command = provider ? provider->resumeCommand(run.session, cwd) : std::nullopt;
    if (!command) throw NoResumeCommandError(run);
    open(*command, run.description(), folder, programs);
}

} // namespace orvia::TerminalLauncher
