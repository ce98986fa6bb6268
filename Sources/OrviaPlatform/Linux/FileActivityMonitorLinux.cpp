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

} // namespace

struct FileActivityMonitor::Running {
    Handler handler;
    Clock::duration latency;
    Log log;
    FileDescriptor inotify{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    FileDescriptor wake{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};

    mutable std::mutex mutex;
    InotifyTree tree{inotify.get(), [this] { log(outOfWatchesLine); }};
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
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake.get(), &one, sizeof one);
        thread.join();
    }

    void run() {
        pthread_setname_np(pthread_self(), "orvia.fsevents");
        for (;;) {
            pollfd fds[2] = {{wake.get(), POLLIN, 0}, {inotify.get(), POLLIN, 0}};
            int ready = ::poll(fds, 2, millisecondsToNextReport());
            if (ready < 0 && errno != EINTR) return;
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) readEvents();
            for (const auto& root : takeDueReports()) handler(root);
        }
    }

    /// -1 (no limit) when nothing is due.
    int millisecondsToNextReport() const {
        std::lock_guard lock(mutex);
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
            std::lock_guard lock(mutex);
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

    std::vector<std::string> takeDueReports() {
        std::lock_guard lock(mutex);
        std::vector<std::string> reports;
        const auto now = Clock::now();
        for (auto entry = due.begin(); entry != due.end();) {
            if (entry->second <= now) {
                reports.push_back(entry->first);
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
    if (!running_->thread.joinable() || running_->roots.contains(root)) return;
    if (running_->tree.addRoot(root)) running_->roots.insert(root);
}

void FileActivityMonitor::unwatch(const std::string& root) {
    std::lock_guard lock(running_->mutex);
    if (!running_->roots.erase(root)) return;
    running_->due.erase(root);
    running_->tree.removeRoot(root);
}

void FileActivityMonitor::sync(const std::set<std::string>& roots) {
    for (const auto& root : watchedRoots())
        if (!roots.contains(root)) unwatch(root);
    for (const auto& root : roots) watch(root);
}

std::set<std::string> FileActivityMonitor::watchedRoots() const {
    std::lock_guard lock(running_->mutex);
    return running_->roots;
}

} // namespace orvia
