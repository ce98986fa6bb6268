#include "OrviaPlatform/FileActivityMonitor.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaPlatform/Linux/InotifyTree.hpp"

namespace orvia {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* outOfWatchesLine =
    "file activity: no inotify watches left (fs.inotify.max_user_watches); some folders go unwatched";

std::string partlyWatchedLine(const std::string& root) {
    return "file activity: " + root + " holds more than " + std::to_string(FileActivityMonitor::maxWatchesPerRoot) +
           " folders; only the " + std::to_string(FileActivityMonitor::maxWatchesPerRoot) +
           " nearest its top are watched";
}

} // namespace

struct FileActivityMonitor::Running {
    Handler handler;
    Clock::duration latency;
    Log log;
    FileDescriptor inotify{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    FileDescriptor wake{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};

    // What the callers ask for and what they are told; the thread does the
    // walking, so a caller never waits for a tree to be walked.
    mutable std::mutex mutex;
    std::set<std::string> wanted;
    /// The roots the thread has watched, as it last said.
    std::set<std::string> watched;
    /// Raised with every request that may need the thread to walk a root.
    uint64_t requested = 0;
    bool stopping = false;

    // The thread's own.
    InotifyTree tree{inotify.get(), maxWatchesPerRoot, [this] { log(outOfWatchesLine); },
                     [this](const std::string& root) { log(partlyWatchedLine(root)); }};
    uint64_t applied = 0;
    std::set<std::string> roots;
    /// Roots with a report due, and when.
    std::map<std::string, Clock::time_point> due;
    std::thread thread;

    Running(Handler handler, Clock::duration latency, Log log)
        : handler(std::move(handler)), latency(latency), log(std::move(log)) {
        if (!this->log) this->log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
        // Without its wake-up descriptor the thread could never be stopped.
        if (inotify.get() >= 0 && wake.get() >= 0) thread = std::thread([this] { run(); });
    }

    ~Running() {
        if (!thread.joinable()) return;
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wakeThread();
        thread.join();
    }

    void wakeThread() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake.get(), &one, sizeof one);
    }

    /// Under `mutex`: asks the thread to bring its roots in line with `wanted`.
    void request() {
        ++requested;
        wakeThread();
    }

    void run() {
        pthread_setname_np(pthread_self(), "orvia.fsevents");
        for (;;) {
            pollfd fds[2] = {{wake.get(), POLLIN, 0}, {inotify.get(), POLLIN, 0}};
            int ready = ::poll(fds, 2, millisecondsToNextReport());
            if (ready < 0 && errno != EINTR) return;
            if (fds[0].revents) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t read = ::read(wake.get(), &count, sizeof count);
            }
            std::set<std::string> want;
            uint64_t generation = 0;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                want = wanted;
                generation = requested;
            }
            if (generation != applied) follow(want, generation);
            if (fds[1].revents & POLLIN) readEvents();
            for (const auto& root : takeDueReports()) handler(root);
        }
    }

    /// Drops the roots no longer wanted and walks those not watched yet
    /// (each at most once per request: a missing folder is tried again at
    /// the next request), then tells the callers what is watched.
    void follow(const std::set<std::string>& want, uint64_t generation) {
        for (auto root = roots.begin(); root != roots.end();) {
            if (want.contains(*root)) {
                ++root;
                continue;
            }
            due.erase(*root);
            tree.removeRoot(*root);
            root = roots.erase(root);
        }
        for (const auto& root : want)
            if (!roots.contains(root) && tree.addRoot(root)) roots.insert(root);
        applied = generation;
        std::lock_guard lock(mutex);
        watched = roots;
    }

    /// -1 (no limit) when nothing is due.
    int millisecondsToNextReport() const {
        if (due.empty()) return -1;
        auto next = std::min_element(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        auto left = std::chrono::ceil<std::chrono::milliseconds>(next->second - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }

    void readEvents() {
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            ssize_t count = ::read(inotify.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return;
            for (ssize_t offset = 0; offset < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost, new folders perhaps among them.
                    for (const auto& root : roots) arm(root);
                    tree.rescan();
                    continue;
                }
                for (const auto& change : tree.apply(*event))
                    if (countsAsActivity(change.relative)) arm(change.root);
            }
        }
    }

    /// The first change that counts sets the report's time; later ones join it.
    void arm(const std::string& root) {
        if (roots.contains(root)) due.try_emplace(root, Clock::now() + latency);
    }

    /// A root unwatched since its changes is not reported.
    std::vector<std::string> takeDueReports() {
        std::lock_guard lock(mutex);
        std::vector<std::string> reports;
        const auto now = Clock::now();
        for (auto entry = due.begin(); entry != due.end();) {
            if (entry->second <= now) {
                if (wanted.contains(entry->first)) reports.push_back(entry->first);
                entry = due.erase(entry);
            } else {
                ++entry;
            }
        }
        return reports;
    }
};

FileActivityMonitor::FileActivityMonitor(Handler handler, std::chrono::milliseconds latency, Log log)
    : running_(std::make_unique<Running>(std::move(handler), latency, std::move(log))) {}

FileActivityMonitor::~FileActivityMonitor() = default;

void FileActivityMonitor::watch(const std::string& root) {
    std::lock_guard lock(running_->mutex);
    if (!running_->thread.joinable()) return;
    if (running_->wanted.contains(root) && running_->watched.contains(root)) return;
    running_->wanted.insert(root);
    running_->request();
}

void FileActivityMonitor::unwatch(const std::string& root) {
    std::lock_guard lock(running_->mutex);
    if (!running_->wanted.erase(root)) return;
    running_->request();
}

void FileActivityMonitor::sync(const std::set<std::string>& roots) {
    std::lock_guard lock(running_->mutex);
    if (!running_->thread.joinable()) return;
    // Each root not watched yet is tried again, as a folder may have come.
    bool walk = std::any_of(roots.begin(), roots.end(), [&](const auto& root) { return !running_->watched.contains(root); });
    if (!walk && roots == running_->wanted) return;
    running_->wanted = roots;
    running_->request();
}

std::set<std::string> FileActivityMonitor::watchedRoots() const {
    std::lock_guard lock(running_->mutex);
    std::set<std::string> roots;
    for (const auto& root : running_->watched)
        if (running_->wanted.contains(root)) roots.insert(root);
    return roots;
}

} // namespace orvia
