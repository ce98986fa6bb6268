// How long the application takes from its start to its icon in the tray,
// next to the smallest Qt tray program. Both run on a private X server
// (Xvfb) and a private session bus, on which a stand-in for the desktop's
// tray (status-notifier-watcher.py) notes the moment an icon registers; the
// time is from the spawn to that moment, read on the one monotonic clock
// both sides share.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"

namespace {

using namespace orvia;

double monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/// A child with its standard output on a pipe; ended with SIGTERM when it goes.
class Child {
public:
    Child(std::vector<std::string> arguments, std::vector<std::string> environment) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv, envp;
        for (auto& argument : arguments) argv.push_back(argument.data());
        for (auto& variable : environment) envp.push_back(variable.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (error != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + arguments[0]);
        }
        out_ = out[0];
    }
    ~Child() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// The next line of its output; "" when none comes within `seconds`.
    std::string readLine(double seconds) {
        const double deadline = monotonicNow() + seconds;
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const double left = deadline - monotonicNow();
            if (left <= 0) return {};
            pollfd poll{out_, POLLIN, 0};
            if (::poll(&poll, 1, int(left * 1000) + 1) < 0 && errno != EINTR) return {};
            if (!(poll.revents & (POLLIN | POLLHUP))) continue;
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {};
            buffer_.append(chunk, std::size_t(n));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

/// A display and a session bus of their own, with the tray stand-in on the bus.
class PrivateTray {
public:
    PrivateTray() {
        display_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                     "1280x800x24"},
            std::vector<std::string>{"PATH=/usr/bin:/bin"});
        const std::string display = display_->readLine(20);
        if (display.empty()) throw std::runtime_error("Xvfb did not start");
        address_ = "unix:path=" + (home_.dirs().home / "bus").string();
        bus_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=" + address_, "--print-address=1"},
            std::vector<std::string>{"PATH=/usr/bin:/bin"});
        if (bus_->readLine(20).empty()) throw std::runtime_error("dbus-daemon did not start");
        watcher_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/python3", ORVIA_BENCH_DIR "/status-notifier-watcher.py"},
            std::vector<std::string>{"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + address_});
        if (watcher_->readLine(20) != "ready") throw std::runtime_error("the tray stand-in did not start");
        home_.addVariable("PATH=/usr/bin:/bin");
        home_.addVariable("DBUS_SESSION_BUS_ADDRESS=" + address_);
        // No service on the system bus: the application finds none and goes on.
        home_.addVariable("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/orvia-bench-bus");
        home_.addVariable("DISPLAY=:" + display);
        home_.addVariable("QT_QPA_PLATFORM=xcb");
    }

    /// Starts `program`, answers the seconds until its icon registered, and
    /// ends it. Negative when no icon came.
    double timeToIcon(const std::string& program) {
        std::vector<std::string> environment;
        for (char* variable : home_.environment()) environment.emplace_back(variable);
        const double start = monotonicNow();
        Child child({program}, environment);
        const std::string line = watcher_->readLine(30);
        double registered = 0;
        if (std::sscanf(line.c_str(), "registered %lf", &registered) != 1) return -1;
        return registered - start;
    }

private:
    bench::BenchHome home_;
    std::unique_ptr<Child> display_;
    std::string address_;
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> watcher_;
};

PrivateTray& tray() {
    static PrivateTray shared;
    return shared;
}

void measure(benchmark::State& state, const std::string& program) {
    // One start first: the application installs its shipped programs into
    // the fresh home, as it did on the user's first launch.
    if (tray().timeToIcon(program) < 0) {
        state.SkipWithError("no icon registered");
        return;
    }
    for (auto _ : state) {
        const double seconds = tray().timeToIcon(program);
        if (seconds < 0) {
            state.SkipWithError("no icon registered");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_MinimalTrayStartToIcon(benchmark::State& state) {
    measure(state, ORVIA_MINIMAL_TRAY_PATH);
}
BENCHMARK(BM_MinimalTrayStartToIcon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OrviaMenuStartToIcon(benchmark::State& state) {
    measure(state, ORVIA_MENU_PATH);
}
BENCHMARK(BM_OrviaMenuStartToIcon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
