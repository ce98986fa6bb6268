// What an agent pays per hook event, next to starting the smallest program:
// `orvia hook` against a service that answers at once, and with no service at
// all (the pass-through), each timed against /bin/true in the same run. The
// runs of one iteration follow each other in a rotating order and the
// counters are medians, so a machine busy with other work skews no case alone.
// The ratios are the figures to watch: 1 is as cheap as /bin/true. The page
// faults of each case (medians too) change little with the machine's load.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/UnixSocketServer.hpp"
#include "BenchSupport.hpp"

namespace {

using namespace orvia;
using bench::BenchHome;
using bench::payload;
namespace fs = std::filesystem;

/// A service socket for `dirs` that answers every request with ok at once.
class InstantService {
public:
    explicit InstantService(const OrviaPaths::UserDirs& dirs)
        : server_(OrviaPaths::daemonSocket(dirs), 0600,
                  [](std::string, uint32_t, SocketReply reply) { reply.send(R"({"ok":{}})"); }) {
        server_.start();
    }
    ~InstantService() { server_.stop(); }
    InstantService(const InstantService&) = delete;
    InstantService& operator=(const InstantService&) = delete;

private:
    UnixSocketServer server_;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void BM_HookAgainstTrue(benchmark::State& state) {
    std::signal(SIGPIPE, SIG_IGN);
    BenchHome served;
    InstantService service(served.dirs());
    // No service, but its socket's folder exists (made by daemonSocket), as after the service has stopped.
    BenchHome unserved;
    OrviaPaths::daemonSocket(unserved.dirs());

    std::string truePath = "/bin/true", tool = ORVIA_TOOL_PATH;
    std::string version = "--version", hook = "hook", agentFlag = "--agent", kind = "claude";
    struct Case {
        const char* name;
        std::vector<char*> argv;
        std::vector<char*> environment;
        std::vector<double> seconds;
        std::vector<double> faults;
    };
    std::array<Case, 4> cases{{
        {"/bin/true", {truePath.data()}, served.environment(), {}, {}},
        {"orvia --version", {tool.data(), version.data()}, served.environment(), {}, {}},
        {"orvia hook, instant service", {tool.data(), hook.data(), agentFlag.data(), kind.data()}, served.environment(), {}, {}},
        {"orvia hook, no service", {tool.data(), hook.data(), agentFlag.data(), kind.data()}, unserved.environment(), {}, {}},
    }};

    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            Case& c = cases[(round + i) % cases.size()];
            long faults = 0;
            double seconds = bench::timedRun(c.argv, c.environment, payload, &faults);
            if (seconds < 0) {
                state.SkipWithError((std::string(c.name) + " failed").c_str());
                return;
            }
            c.seconds.push_back(seconds);
            c.faults.push_back(static_cast<double>(faults));
        }
        ++round;
    }

    const double trueTime = median(cases[0].seconds);
    auto microseconds = [](double seconds) { return benchmark::Counter(seconds * 1e6); };
    state.counters["true_us"] = microseconds(trueTime);
    state.counters["version_us"] = microseconds(median(cases[1].seconds));
    state.counters["round_trip_us"] = microseconds(median(cases[2].seconds));
    state.counters["pass_through_us"] = microseconds(median(cases[3].seconds));
    state.counters["version_ratio"] = median(cases[1].seconds) / trueTime;
    state.counters["round_trip_ratio"] = median(cases[2].seconds) / trueTime;
    state.counters["pass_through_ratio"] = median(cases[3].seconds) / trueTime;
    state.counters["true_faults"] = median(cases[0].faults);
    state.counters["version_faults"] = median(cases[1].faults);
    state.counters["round_trip_faults"] = median(cases[2].faults);
    state.counters["pass_through_faults"] = median(cases[3].faults);
}
BENCHMARK(BM_HookAgainstTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
