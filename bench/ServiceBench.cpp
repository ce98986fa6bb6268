// The service as agents meet it: a hook round trip of `orvia hook` through
// the real `orviad`, next to spawning /bin/true; and what the service costs
// while it idles for a minute with one run (resident memory, CPU time).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/UnixSocketClient.hpp"
#include "BenchSupport.hpp"

namespace {

using namespace orvia;
using bench::payload;
using namespace std::chrono_literals;

/// A temporary home with a real `orviad` running in it, without helper or bus.
class RunningService {
public:
    RunningService() {
        home_.addVariable("PATH=/usr/bin:/bin");
        home_.addVariable("ORVIA_NO_HELPER=1");
        home_.addVariable("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/orvia-bench-bus");
        home_.addVariable("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvia-bench-bus");
        socket_ = OrviaPaths::daemonSocket(home_.dirs());
        std::vector<char*> argv{const_cast<char*>(ORVIA_SERVICE_PATH), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        auto environment = this->environment();
        environment.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environment.data()) != 0)
            throw std::runtime_error("cannot start orviad");
        posix_spawn_file_actions_destroy(&actions);
        for (int attempt = 0; attempt < 500 && request(R"({"ping":{}})") != "{\"ok\":{}}\n"; ++attempt)
            std::this_thread::sleep_for(10ms);
    }
    ~RunningService() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    std::vector<char*> environment() { return home_.environment(); }

    std::string request(const std::string& line) const {
        try {
            return UnixSocketClient::send(line, socket_, 5);
        } catch (const std::exception&) {
            return {};
        }
    }

    pid_t pid() const { return pid_; }
    const std::filesystem::path& home() const { return home_.dirs().home; }

private:
    bench::BenchHome home_;
    std::string socket_;
    pid_t pid_ = -1;
};

/// Spawns `argv`, feeds it `input`, waits; false unless it exits with 0.
bool runOnce(std::vector<char*> argv, std::vector<char*> environment, const std::string& input) {
    return orvia::bench::timedRun(std::move(argv), std::move(environment), input) >= 0;
}

void BM_SpawnTrue(benchmark::State& state) {
    ::signal(SIGPIPE, SIG_IGN);
    RunningService service;
    std::string program = "/bin/true";
    for (auto _ : state)
        if (!runOnce({program.data()}, service.environment(), payload)) state.SkipWithError("/bin/true failed");
}
BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_HookThroughService(benchmark::State& state) {
    ::signal(SIGPIPE, SIG_IGN);
    RunningService service;
    std::string program = ORVIA_TOOL_PATH, hook = "hook", agent = "--agent", kind = "claude";
    for (auto _ : state)
        if (!runOnce({program.data(), hook.data(), agent.data(), kind.data()}, service.environment(), payload))
            state.SkipWithError("orvia hook failed");
}
BENCHMARK(BM_HookThroughService)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

/// A field of /proc/<pid>/status in kB.
long statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return -1;
}

/// User plus system CPU seconds of a process.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stol(field);
        if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void BM_IdleMinuteWithOneRun(benchmark::State& state) {
    RunningService service;
    // The run works in a folder of its own, which the service then watches.
    auto project = service.home() / "project";
    std::filesystem::create_directories(project);
    service.request(R"({"hook":{"events":[{"agent":"claude","cwd":")" + project.string() +
                    R"(","kind":"promptSubmitted","sessionID":"idle","timestamp":"2026-01-01T00:00:00Z"}]}})");
    for (auto _ : state) {
        double before = cpuSeconds(service.pid());
        std::this_thread::sleep_for(60s);
        double used = cpuSeconds(service.pid()) - before;
        state.counters["rss_kB"] = static_cast<double>(statusKilobytes(service.pid(), "VmRSS"));
        state.counters["cpu_s_per_min"] = used;
        state.counters["cpu_percent"] = used / 60.0 * 100.0;
    }
}
BENCHMARK(BM_IdleMinuteWithOneRun)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
