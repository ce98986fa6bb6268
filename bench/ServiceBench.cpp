// The service as agents meet it: a hook round trip of `orvia hook` through
// the real `orviad`, next to spawning /bin/true; what the service costs
// while it idles for a minute with one run (resident memory, CPU time) and
// how often its threads wake up, idle with one run and with fifty, without
// a desktop session and with stand-ins for one; and a
// report over a 10 MiB journal, next to `orvia status`, with how long pings
// and hook events wait while one builds; a hook request and a status with
// as many open runs as the service keeps, each with a hook's longest texts.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OrviaCore/JournalEntry.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/UnixSocketClient.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "BenchSupport.hpp"
#include "TestSupport/MockDesktop.hpp"

namespace {

using namespace orvia;
using bench::payload;
using namespace std::chrono_literals;

const std::string noBus = "unix:path=/nonexistent/orvia-bench-bus";

/// A temporary home with a real `orviad` running in it, without helper or
/// system bus, and without a session bus unless one is given.
class RunningService {
public:
    /// `prepare` gets the home's folders before the service starts.
    explicit RunningService(const std::function<void(const OrviaPaths::UserDirs&)>& prepare = {},
                            const std::string& sessionBus = noBus) {
        if (prepare) prepare(home_.dirs());
        home_.addVariable("PATH=/usr/bin:/bin");
        home_.addVariable("ORVIA_NO_HELPER=1");
        home_.addVariable("DBUS_SYSTEM_BUS_ADDRESS=" + noBus);
        home_.addVariable("DBUS_SESSION_BUS_ADDRESS=" + sessionBus);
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

    /// A connection that has sent `line` and read nothing yet; -1 on failure.
    int asked(const std::string& line) const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = UnixSocketIO::socketAddress(socket_);
        if (fd < 0 || !address ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
            !UnixSocketIO::writeAll(fd, line + "\n")) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        return fd;
    }

    /// Seconds for one request's round trip; negative when it failed.
    double timedRequest(const std::string& line) const {
        auto start = std::chrono::steady_clock::now();
        bool answered = !request(line).empty();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return answered ? seconds : -1;
    }

    /// Starts runs that work in folders of their own, which the service then watches.
    void startRuns(int count) {
        for (int index = 0; index < count; ++index) {
            auto project = home() / ("project-" + std::to_string(index));
            std::filesystem::create_directories(project);
            request(R"({"hook":{"events":[{"agent":"claude","cwd":")" + project.string() +
                    R"(","kind":"promptSubmitted","sessionID":"idle-)" + std::to_string(index) +
                    R"(","timestamp":")" + formatISODate(std::chrono::system_clock::now()) + R"("}]}})");
        }
    }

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

/// A hook request opening session `index` of this process with the longest
/// texts a hook sends: 4 KiB of session id, folder and transcript path, 16 KiB
/// of message.
std::string longestPrompt(int index) {
    const std::string number = std::to_string(index);
    auto padded = [](const std::string& text, std::size_t bytes, char fill) {
        return text + std::string(bytes - text.size(), fill);
    };
    Json event{{"agent", "claude"},
               {"sessionID", padded("s-" + number + "-", 4096, 's')},
               {"kind", "promptSubmitted"},
               {"timestamp", formatISODate(std::chrono::system_clock::now())},
               {"cwd", padded("/w/p-" + number + "-", 4096, 'd')},
               {"pid", ::getpid()},
               {"message", std::string(16 * 1024, 'm')},
               {"transcriptPath", padded("/t/" + number + "-", 4096, 't')}};
    return OrviaJSON::encode(Json{{"hook", Json{{"events", Json::array({event})}}}}, false);
}

long statusKilobytes(pid_t pid, const std::string& field);

/// A hook request (the first run's next prompt) and a status, with
/// `state.range(0)` open runs of the longest texts.
void BM_RequestsWithOpenRuns(benchmark::State& state) {
    RunningService service;
    const int runs = static_cast<int>(state.range(0));
    for (int index = 0; index < runs; ++index) service.request(longestPrompt(index));
    const std::string hook = longestPrompt(0);
    double hookSeconds = 0, statusSeconds = 0;
    for (auto _ : state) {
        const double hookTaken = service.timedRequest(hook);
        const double statusTaken = service.timedRequest(R"({"status":{}})");
        if (hookTaken < 0 || statusTaken < 0) state.SkipWithError("the service did not answer");
        hookSeconds += hookTaken;
        statusSeconds += statusTaken;
    }
    state.counters["hookMs"] = benchmark::Counter(hookSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["statusMs"] = benchmark::Counter(statusSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["rssMiB"] = static_cast<double>(statusKilobytes(service.pid(), "VmHWM")) / 1024;
}
BENCHMARK(BM_RequestsWithOpenRuns)
    ->Arg(1)
    ->Arg(static_cast<int>(PolicyEngine::maxRuns))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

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
    service.startRuns(1);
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

/// One thread's context switches: voluntary ones are the thread going to
/// sleep, so they count its wake-ups; involuntary ones are other work on the
/// machine taking the processor from it.
struct ThreadSwitches {
    std::string name;
    long voluntary = 0;
    long involuntary = 0;
};

/// Every thread of a process, by thread id.
std::map<std::string, ThreadSwitches> threadSwitches(pid_t pid) {
    std::map<std::string, ThreadSwitches> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "status");
        auto& thread = threads[task.path().filename()];
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("Name:")) thread.name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.starts_with("voluntary_ctxt_switches:")) thread.voluntary = std::stol(line.substr(24));
            if (line.starts_with("nonvoluntary_ctxt_switches:")) thread.involuntary = std::stol(line.substr(27));
        }
    }
    return threads;
}

/// Wake-ups a minute of the idle service over two minutes, in all and per
/// thread (by name), with one run or fifty working, without a session bus or
/// (second argument 1) with stand-ins for GNOME's session manager and idle
/// monitor and a power manager, or (2) the same with an idle monitor that
/// answers every call 150 ms late; the tick alone accounts for twelve. A thread
/// that ended meanwhile (a child program's waiter) takes its count with it,
/// so only live ones count.
void BM_IdleWakeUpsPerMinute(benchmark::State& state) {
    std::optional<orvia::testing::PrivateBus> session;
    std::optional<orvia::testing::MockDesktop> desktop;
    if (state.range(1)) {
        session.emplace(orvia::testing::PrivateBus::Kind::session);
        desktop.emplace(*session);
        desktop->startSessionManager();
        desktop->startPowerManager();
        desktop->startIdleMonitor(state.range(1) == 2 ? R"({"milliseconds": 1500, "answer_after": 150})"
                                                      : R"({"milliseconds": 1500})");
    }
    RunningService service({}, session ? session->address() : noBus);
    service.startRuns(static_cast<int>(state.range(0)));
    // Start-up work (the first machine readings, the inhibitors) is over by now.
    std::this_thread::sleep_for(10s);
    for (auto _ : state) {
        auto before = threadSwitches(service.pid());
        std::this_thread::sleep_for(120s);
        long total = 0, involuntary = 0;
        std::map<std::string, long> byName;
        for (const auto& [id, thread] : threadSwitches(service.pid())) {
            auto earlier = before.find(id);
            const long woke = thread.voluntary - (earlier == before.end() ? 0 : earlier->second.voluntary);
            total += woke;
            byName[thread.name] += woke;
            involuntary += thread.involuntary - (earlier == before.end() ? 0 : earlier->second.involuntary);
        }
        state.counters["wakeups_per_min"] = static_cast<double>(total) / 2.0;
        state.counters["preempted_per_min"] = static_cast<double>(involuntary) / 2.0;
        for (const auto& [name, woke] : byName) state.counters[name] = static_cast<double>(woke) / 2.0;
    }
    state.counters["runs"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_IdleWakeUpsPerMinute)
    ->Args({1, 0})
    ->Args({50, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

/// A journal of about 10 MiB over the last 30 days, as heavy use leaves it:
/// an older generation just past the rotation bound and a current file just
/// under it, each line one entry of a run's life. `runs` runs of `perRun`
/// entries each: 725 long runs of 80, or 2,780 shorter ones of 21, whose
/// report is four times as long.
void writeLongJournal(const OrviaPaths::UserDirs& dirs, long runs, long perRun) {
    auto current = OrviaPaths::journal(dirs);
    std::filesystem::create_directories(current.parent_path());
    auto older = current;
    older += ".1";
    std::vector<std::string> written;
    std::mt19937 random(29);
    const auto now = std::chrono::system_clock::now();
    const auto start = now - std::chrono::hours(24 * 30);
    const long lines = runs * perRun;
    for (long line = 0; line < lines; ++line) {
        long run = line / perRun, step = line % perRun;
        auto date = start + std::chrono::seconds(static_cast<long>(static_cast<double>(line) * (30.0 * 86400 / lines)));
        JournalEntry entry{.date = date,
                           .run = RunKey{AgentKind(run % 3 == 0 ? "codex" : "claude"),
                                         "5f0c6a2e-7b1d-4c8e-9a3f-" + std::to_string(100000000000 + run)},
                           .cwd = "/home/dev/projects/service-" + std::to_string(run % 17)};
        if (step == 0) {
            entry.kind = JournalEntry::Kind::runStarted;
        } else if (step == perRun - 1) {
            entry.kind = JournalEntry::Kind::runEnded;
            entry.reason = "sessionEnded";
        } else if (step % 20 == 10) {
            entry.kind = JournalEntry::Kind::paused;
            entry.reason = "user";
        } else if (step % 20 == 11) {
            entry.kind = JournalEntry::Kind::resumed;
            entry.reason = "user";
        } else {
            entry.kind = JournalEntry::Kind::turnFinished;
            entry.workingSeconds = static_cast<double>(step * 37 + random() % 30);
        }
        written.push_back(OrviaJSON::encode(toJSON(entry), false) + "\n");
    }
    // The latest lines, as many as the service keeps in the current file
    // (Journal::rotationBound, with room for its start-up entry), and the
    // rest in the older generation: a bigger current file would move to the
    // older generation at the service's first entry, dropping the older one.
    constexpr std::size_t rotationBound = 5'242'880 - 1024;
    std::size_t cut = written.size(), size = 0;
    while (cut > 0 && size + written[cut - 1].size() <= rotationBound) size += written[--cut].size();
    std::ofstream olderFile(older, std::ios::binary), currentFile(current, std::ios::binary);
    for (std::size_t index = 0; index < written.size(); ++index) (index < cut ? olderFile : currentFile) << written[index];
}

/// The journal of `state`'s arguments: its runs and their entries each.
std::function<void(const OrviaPaths::UserDirs&)> longJournal(const benchmark::State& state) {
    const long runs = state.range(0), perRun = state.range(1);
    return [=](const OrviaPaths::UserDirs& dirs) { writeLongJournal(dirs, runs, perRun); };
}

std::vector<char*> toolArguments(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    return argv;
}

/// `orvia status` and `orvia report 720` (30 days) over a 10 MiB journal, as
/// a user runs them: whole processes, each with its answer printed.
void BM_StatusCommand(benchmark::State& state) {
    RunningService service(longJournal(state));
    std::vector<std::string> words{ORVIA_TOOL_PATH, "status"};
    for (auto _ : state)
        if (bench::timedRun(toolArguments(words), service.environment(), "") < 0) state.SkipWithError("orvia status failed");
}
BENCHMARK(BM_StatusCommand)->Args({725, 80})->Args({2780, 21})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ReportCommandOverTenMiB(benchmark::State& state) {
    RunningService service(longJournal(state));
    std::vector<std::string> words{ORVIA_TOOL_PATH, "report", "720"};
    for (auto _ : state)
        if (bench::timedRun(toolArguments(words), service.environment(), "") < 0) state.SkipWithError("orvia report failed");
}
BENCHMARK(BM_ReportCommandOverTenMiB)
    ->Args({725, 80})
    ->Args({2780, 21})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

/// The two side by side, one after the other against the same service:
/// their median times and how many times the status the report takes.
void BM_ReportAgainstStatus(benchmark::State& state) {
    RunningService service(longJournal(state));
    std::vector<std::string> status{ORVIA_TOOL_PATH, "status"}, report{ORVIA_TOOL_PATH, "report", "720"};
    std::vector<double> statusTimes, reportTimes;
    for (auto _ : state) {
        statusTimes.push_back(bench::timedRun(toolArguments(status), service.environment(), ""));
        reportTimes.push_back(bench::timedRun(toolArguments(report), service.environment(), ""));
        if (statusTimes.back() < 0 || reportTimes.back() < 0) state.SkipWithError("orvia status or report failed");
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? -1.0 : values[values.size() / 2] * 1000;
    };
    state.counters["status_ms"] = median(statusTimes);
    state.counters["report_ms"] = median(reportTimes);
    state.counters["report_per_status"] = median(reportTimes) / median(statusTimes);
}
BENCHMARK(BM_ReportAgainstStatus)->Args({725, 80})->Args({2780, 21})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

/// Pings and hook events sent one after another while reports over the 10
/// MiB journal build back to back: their longest and median round trips.
void BM_RequestsWhileAReportBuilds(benchmark::State& state) {
    RunningService service([](const OrviaPaths::UserDirs& dirs) { writeLongJournal(dirs, 725, 80); });
    const std::string report = R"({"report":{"since":")" +
                               formatISODate(std::chrono::system_clock::now() - std::chrono::hours(720)) + R"("}})";
    std::vector<double> pings, hooks;
    for (auto _ : state) {
        std::atomic<bool> done = false;
        std::thread reports([&] {
            for (int index = 0; index < 5; ++index) service.request(report);
            done = true;
        });
        for (int index = 0; !done; ++index) {
            pings.push_back(service.timedRequest(R"({"ping":{}})"));
            hooks.push_back(service.timedRequest(
                R"({"hook":{"events":[{"agent":"claude","cwd":"/w","kind":"toolStarted","sessionID":"during-report","timestamp":")" +
                formatISODate(std::chrono::system_clock::now()) + R"("}]}})"));
        }
        reports.join();
    }
    auto milliseconds = [](std::vector<double> values, double share) {
        if (values.empty()) return -1.0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))] * 1000;
    };
    state.counters["ping_max_ms"] = milliseconds(pings, 1.0);
    state.counters["ping_median_ms"] = milliseconds(pings, 0.5);
    state.counters["hook_max_ms"] = milliseconds(hooks, 1.0);
    state.counters["hook_median_ms"] = milliseconds(hooks, 0.5);
    state.counters["requests"] = static_cast<double>(pings.size() + hooks.size());
}
BENCHMARK(BM_RequestsWhileAReportBuilds)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

/// With as many open runs of the longest texts as the service keeps (a 4 MiB
/// status, a 4 MiB month's report), `state.range(1)` clients ask at once
/// and read slowly, 40 KB each every 0.9 s, for 15 s: a status each
/// (`state.range(0)` 0) or a month's report each, its start a second apart
/// (1). Meanwhile a ping and a hook go one after another: their longest and
/// median round trips; how many clients got their answer's start, and the
/// service's peak memory.
void BM_RequestsWhileManyReadSlowly(benchmark::State& state) {
    ::signal(SIGPIPE, SIG_IGN);
    const bool reports = state.range(0) == 1;
    const int clients = static_cast<int>(state.range(1));
    std::vector<double> pings, hooks;
    int started = 0;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RunningService service;
        for (int index = 0; index < static_cast<int>(PolicyEngine::maxRuns); ++index)
            service.request(longestPrompt(index));
        const auto monthAgo = std::chrono::system_clock::now() - std::chrono::hours(720);
        std::vector<int> connections;
        for (int client = 0; client < clients; ++client) {
            const std::string line =
                reports ? R"({"report":{"since":")" + formatISODate(monthAgo + std::chrono::seconds(client)) + R"("}})"
                        : std::string(R"({"status":{}})");
            connections.push_back(service.asked(line));
        }
        state.ResumeTiming();
        std::atomic<bool> reading = true;
        std::vector<std::string> firstBytes(clients);
        std::thread reader([&] {
            std::vector<char> block(40'000);
            const auto until = std::chrono::steady_clock::now() + 15s;
            while (std::chrono::steady_clock::now() < until) {
                for (int client = 0; client < clients; ++client) {
                    const ssize_t count = ::recv(connections[client], block.data(), block.size(), MSG_DONTWAIT);
                    if (count > 0 && firstBytes[client].size() < 16)
                        firstBytes[client].append(block.data(), static_cast<std::size_t>(std::min<ssize_t>(count, 16)));
                }
                std::this_thread::sleep_for(900ms);
            }
            reading = false;
        });
        while (reading) {
            pings.push_back(service.timedRequest(R"({"ping":{}})"));
            hooks.push_back(service.timedRequest(
                R"({"hook":{"events":[{"agent":"claude","cwd":"/w","kind":"toolStarted","sessionID":"during-reads","timestamp":")" +
                formatISODate(std::chrono::system_clock::now()) + R"("}]}})"));
            std::this_thread::sleep_for(100ms);
        }
        reader.join();
        for (const auto& bytes : firstBytes)
            if (bytes.starts_with(reports ? R"({"report")" : R"({"status")")) ++started;
        peak = statusKilobytes(service.pid(), "VmHWM");
        for (int fd : connections) ::close(fd);
    }
    auto milliseconds = [](std::vector<double> values, double share) {
        if (values.empty()) return -1.0;
        std::sort(values.begin(), values.end());
        // A request that failed counts as the longest.
        if (values.front() < 0) return 1e9;
        return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))] * 1000;
    };
    state.counters["ping_max_ms"] = milliseconds(pings, 1.0);
    state.counters["ping_median_ms"] = milliseconds(pings, 0.5);
    state.counters["hook_max_ms"] = milliseconds(hooks, 1.0);
    state.counters["hook_median_ms"] = milliseconds(hooks, 0.5);
    state.counters["answered"] = started;
    state.counters["VmHWM_MiB"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(BM_RequestsWhileManyReadSlowly)
    ->Args({0, 100})
    ->Args({1, 60})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
