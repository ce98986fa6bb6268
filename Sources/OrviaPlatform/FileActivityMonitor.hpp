#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvia {

/// Watches a set of folders and reports, for each burst of changes, which
/// watched folder saw real activity. Changes that only touch build output,
/// dependency folders, caches or version-control internals do not count.
///
/// The folders below a root are watched (one inotify watch per directory),
/// never inside a noise folder, shallowest first and at most
/// `maxWatchesPerRoot` of them; a root with more is logged once as partly
/// watched. A folder created later is watched and scanned at once while
/// its root has room. All roots together take at most `maxWatches`: a root
/// keeps the watches it has, and a new one gets its share of those left (see
/// `InotifyTree`). The first root that gets fewer than it has folders for
/// is logged; `shortNote` says so while any root asked for does.
/// The first change that counts arms the root's timer; when it runs out (the latency, 2 seconds) the handler is called once with
/// the root, on the monitor's own thread "orvia.fsevents". A lost batch of
/// events (the kernel's queue overflowed) counts as activity in every root.
/// Running out of watches is logged once; the folders already watched stay
/// watched.
///
/// `watch`, `unwatch` and `sync` may be called from any thread and never
/// wait for a walk: they ask the monitor's thread, which walks the trees.
/// Destroying the monitor stops its thread and closes its descriptors; it
/// must not be destroyed from inside its handler.
class FileActivityMonitor {
public:
    using Handler = std::function<void(const std::string& root)>;
    using Log = std::function<void(const std::string& line)>;

    static constexpr std::chrono::milliseconds defaultLatency{2000};
    /// The most folders watched below one root (the root included): enough
    /// for the source folders of a big project, few enough that a run in a
    /// home folder neither takes long to walk nor spends the watches that
    /// editors and build tools share with us.
    static constexpr std::size_t maxWatchesPerRoot = 4096;
    /// The kernel's smallest default of fs.inotify.max_user_watches, taken
    /// as the user's limit when it cannot be read.
    static constexpr std::size_t assumedUserWatches = 8192;

    /// The most watches of all roots together: a quarter of those the user
    /// may hold (`InotifyLimit::userWatches` under `root`, else
    /// `assumedUserWatches`). The user's editors, build tools and file sync
    /// count against the same limit, and often watch the very trees we do;
    /// three quarters stay theirs.
    static std::size_t watchBudget(const std::filesystem::path& root = "/");

    /// `log` receives the monitor's rare log lines (standard error when none).
    explicit FileActivityMonitor(Handler handler, std::chrono::milliseconds latency = defaultLatency, Log log = {},
                                 std::size_t maxWatches = watchBudget());
    ~FileActivityMonitor();
    FileActivityMonitor(const FileActivityMonitor&) = delete;
    FileActivityMonitor& operator=(const FileActivityMonitor&) = delete;

    /// Asks for `root` to be watched, unless it is watched already; the
    /// monitor's thread walks it soon after (nothing is recorded when nothing
    /// exists there; a later `sync` tries again).
    void watch(const std::string& root);
    /// Stops watching `root`; a report not yet made for it is dropped.
    void unwatch(const std::string& root);
    /// Unwatches every root not in `roots`, then watches those not watched yet.
    /// Returns at once; the walks happen on the monitor's thread.
    void sync(const std::set<std::string>& roots);
    /// The roots asked for whose walk has been done.
    std::set<std::string> watchedRoots() const;
    /// While some root asked for gets fewer watches than it has folders, for
    /// the bound of all roots: a short note saying so; none otherwise.
    std::optional<std::string> shortNote() const;

    /// Nothing to prepare here; kept so the service's start-up reads the same
    /// on every platform.
    static void warmUp() {}

    /// The 11 folder names whose contents never count as activity.
    static const std::set<std::string>& noiseComponents();
    /// Whether a change at `relative` below a root counts: the root itself
    /// (no components) does, and so does any path none of whose "/"-separated
    /// components is a noise folder name.
    static bool countsAsActivity(std::string_view relative);

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

} // namespace orvia
