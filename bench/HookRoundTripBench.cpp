// What an agent pays per hook event: spawning `orvia hook` with a payload
// against a service that answers at once, next to spawning /bin/true.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/UnixSocketServer.hpp"

namespace {

using namespace orvia;

const std::string payload =
    R"({"hook_event_name":"PreToolUse","session_id":"bench","cwd":"/w","tool_name":"Bash","tool_input":{"command":"ls"}})";

/// A home folder with a service socket that answers every request with ok.
class FakeServiceHome {
public:
    FakeServiceHome() {
        std::string pattern = "/tmp/orvia-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        home_ = pattern;
        server_ = std::make_unique<UnixSocketServer>(OrviaPaths::daemonSocket(OrviaPaths::UserDirs::inside(home_)), 0600,
                                                     [](std::string, uint32_t, SocketReply reply) { reply.send(R"({"ok":{}})"); });
        server_->start();
    }
    ~FakeServiceHome() {
        server_->stop();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    /// HOME and the folders under it, as NAME=value entries.
    std::vector<std::string> environment() const {
        std::vector<std::string> entries;
        for (const auto& [name, value] : OrviaPaths::UserDirs::inside(home_).environment()) entries.push_back(name + "=" + value);
        return entries;
    }

private:
    std::filesystem::path home_;
    std::unique_ptr<UnixSocketServer> server_;
};

/// Spawns `argv` with `environment`, writes `input` to its standard input,
/// discards its output and waits for it; false when it did not exit with 0.
bool runOnce(std::vector<char*> argv, std::vector<char*> environment, const std::string& input) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    argv.push_back(nullptr);
    environment.push_back(nullptr);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (error == 0 && !input.empty()) {
        // A program that does not read its input may be gone already; that is no failure.
        [[maybe_unused]] ssize_t written = ::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    if (error != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_SpawnTrue(benchmark::State& state) {
    std::signal(SIGPIPE, SIG_IGN);
    FakeServiceHome home;
    std::vector<std::string> entries = home.environment();
    std::vector<char*> environment;
    for (auto& entry : entries) environment.push_back(entry.data());
    std::string program = "/bin/true";
    for (auto _ : state) {
        if (!runOnce({program.data()}, environment, payload)) state.SkipWithError("/bin/true failed");
    }
}
BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_HookRoundTrip(benchmark::State& state) {
    std::signal(SIGPIPE, SIG_IGN);
    FakeServiceHome home;
    std::vector<std::string> entries = home.environment();
    std::vector<char*> environment;
    for (auto& entry : entries) environment.push_back(entry.data());
    std::string program = ORVIA_TOOL_PATH;
    std::string hook = "hook", agentFlag = "--agent", kind = "claude";
    for (auto _ : state) {
        if (!runOnce({program.data(), hook.data(), agentFlag.data(), kind.data()}, environment, payload))
            state.SkipWithError("orvia hook failed");
    }
}
BENCHMARK(BM_HookRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

} // namespace
