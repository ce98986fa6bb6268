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
#include "OrviaPlatform/Linux/InotifyLimit.hpp"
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

std::string watchesKept(std::size_t maxWatches) {
    return "more than the " + std::to_string(maxWatches) + " inotify watches kept for them";
}

std::string reachedBoundLine(std::size_t maxWatches) {
    return "file activity: the working folders need " + watchesKept(maxWatches) +
           ", the rest of fs.inotify.max_user_watches staying with other programs; some folders go unwatched";
}

} // namespace

struct FileActivityMonitor::Running {
    Handler handler;
    Clock::duration latency;
    Log log;
    std::size_t maxWatches;
    FileDescriptor inotify{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    FileDescriptor wake{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};

    // What the callers ask for and what they are told; the thread does the
    // walking, so a caller never waits for a tree to be walked.
    mutable std::mutex mutex;
    std::set<std::string> wanted;
    /// The roots the thread has watched, as it last said.
    std::set<std::string> watched;
    /// Whether some root got fewer watches than it has folders, as it last said.
    bool shortOfWatches = false;
    /// Raised with every request that may need the thread to walk a root.
    uint64_t requested = 0;
    bool stopping = false;

    // The thread's own.
    InotifyTree tree{inotify.get(),
                     {.perRoot = maxWatchesPerRoot, .total = maxWatches},
                     {.outOfWatches = [this] { log(outOfWatchesLine); },
                      .partlyWatched = [this](const std::string& root) { log(partlyWatchedLine(root)); },
                      .reachedTotal = [this] { log(reachedBoundLine(this->maxWatches)); }}};
    uint64_t applied = 0;
    /// The roots of the last request, and those of them the tree watches.
    std::set<std::string> asked;
    std::set<std::string> roots;
    /// Roots with a report due, and when.
    std::map<std::string, Clock::time_point> due;
    std::thread thread;

    Running(Handler handler, Clock::duration latency, Log log, std::size_t maxWatches)
        : handler(std::move(handler)), latency(latency), log(std::move(log)), maxWatches(maxWatches) {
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
            tellShortness();
            for (const auto& root : takeDueReports()) handler(root);
        }
    }

    /// Drops the roots no longer wanted and walks those not watched yet
    /// (each at most once per request: a missing folder is tried again at
    /// the next request), sharing alike what is left, then tells the callers
    /// what is watched.
    void follow(const std::set<std::string>& want, uint64_t generation) {
        for (const auto& root : asked) {
            if (want.contains(root)) continue;
            due.erase(root);
            tree.removeRoot(root);
            roots.erase(root);
        }
        asked = want;
        std::vector<std::string> fresh;
        for (const auto& root : want)
            if (!roots.contains(root)) fresh.push_back(root);
        for (std::size_t index = 0; index < fresh.size(); ++index)
            if (tree.addRoot(fresh[index], fresh.size() - index - 1)) roots.insert(fresh[index]);
        applied = generation;
        std::lock_guard lock(mutex);
        watched = roots;
    }

    void tellShortness() {
        const bool isShort = tree.shortOfWatches();
        std::lock_guard lock(mutex);
        shortOfWatches = isShort;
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

std::size_t FileActivityMonitor::watchBudget(const std::filesystem::path& root) {
    return std::max<std::size_t>(1, InotifyLimit::userWatches(root).value_or(assumedUserWatches) / 4);
}

FileActivityMonitor::FileActivityMonitor(Handler handler, std::chrono::milliseconds latency, Log log,
                                         std::size_t maxWatches)
    : running_(std::make_unique<Running>(std::move(handler), latency, std::move(log), maxWatches)) {}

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

std::optional<std::string> FileActivityMonitor::shortNote() const {
    std::lock_guard lock(running_->mutex);
    if (!running_->shortOfWatches) return std::nullopt;
    return "only part of the working folders is watched: they need " + watchesKept(running_->maxWatches);
}

std::set<std::string> FileActivityMonitor::watchedRoots() const {
    std::lock_guard lock(running_->mutex);
    std::set<std::string> roots;
    for (const auto& root : running_->watched)
        if (running_->wanted.contains(root)) roots.insert(root);
    return roots;
}

} // namespace orvia
