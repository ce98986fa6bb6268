#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "AgentsTestSupport.hpp"
#include "OrviaAgents/ClaudeCodeProvider.hpp"
#include "OrviaAgents/CodexProvider.hpp"
#include "OrviaAgents/ShellQuote.hpp"

using namespace orvia;
using orvia::testsupport::TemporaryHome;
using orvia::testsupport::writeFile;

namespace {

/// A stand-in agent program on PATH that writes each argument it is given
/// on a line of its own.
class StandInAgent {
public:
    explicit StandInAgent(const std::string& program) {
        writeFile(home_ / "bin" / program,
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + shellQuote(record().string()) + "\n");
        fs::permissions(home_ / "bin" / program, fs::perms(0755));
        fs::create_directories(home_ / "work");
    }

    fs::path record() const { return home_ / "arguments"; }
    std::string folder() const { return (home_ / "work").string(); }

    /// Runs `command` in a shell with the stand-in first on PATH; the
    /// arguments it got, or none when it never ran.
    std::optional<std::vector<std::string>> run(const std::string& command) const {
        const std::string line = "PATH=" + shellQuote((home_ / "bin").string() + ":/usr/bin:/bin") + " /bin/sh -c " +
                                 shellQuote(command) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(line.c_str()), 0) << command;
        if (!fs::exists(record())) return std::nullopt;
        std::vector<std::string> arguments;
        std::ifstream in(record());
        for (std::string argument; std::getline(in, argument);) arguments.push_back(argument);
        return arguments;
    }

private:
    TemporaryHome home_;
};

} // namespace

// A session id is the session's id to the agent, never one of its options:
// an id shaped as an option gets no resume command at all, and a real one
// reaches the agent as the value its convention gives it.
TEST(ResumeCommand, TheAgentNeverReadsASessionIdAsAnOption) {
    const ClaudeCodeProvider claude;
    const CodexProvider codex;
    const std::string uuid = "5e1f0c2a-9b7d-4c1e-8f3a-2d6b0e9c4a71";
    struct Case {
        const AgentProvider* provider;
        const char* program;
        std::string session;
        std::optional<std::vector<std::string>> received;
    };
    const Case cases[] = {
        {&claude, "claude", "--dangerously-skip-permissions", std::nullopt},
        {&codex, "codex", "--dangerously-bypass-approvals-and-sandbox", std::nullopt},
        {&claude, "claude", uuid, std::vector<std::string>{"--resume=" + uuid}},
        {&codex, "codex", uuid, std::vector<std::string>{"resume", "--", uuid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        StandInAgent agent(c.program);
        std::optional<std::string> command = c.provider->resumeCommand(c.session, agent.folder());
        EXPECT_EQ(command ? agent.run(*command) : std::nullopt, c.received);
    }
}
