#pragma once

#include <sys/inotify.h>

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvia {

/// The watches of one inotify instance over folder trees: one watch per
/// directory, never inside a noise folder, with each watch remembering where
/// it lies below which root (one directory may lie below several roots).
/// A root gets at most a bounded number of watches, its shallowest folders
/// first (breadth first), so a huge tree neither takes long to walk nor
/// spends the watches that editors and build tools share with us; and all
/// roots together at most `Limits::total`.
///
/// A root keeps the watches it has. A new root gets its share of those left:
/// an equal one with the roots added along with it, one share being kept
/// back for roots yet to come, and at least its own watch while any is left.
/// Not thread-safe: its owner serialises every call.
class InotifyTree {
public:
    /// A change somewhere below a root; `relative` is empty for the root itself.
    struct Change {
        std::string root;
        std::string relative;
    };

    struct Limits {
        /// The most watches below one root, the root's own included.
        std::size_t perRoot;
        /// The most watches of all roots together.
        std::size_t total;
    };

    /// What the tree reports, each at most once as said.
    struct Reports {
        /// Once: the kernel refused a watch for lack of watches.
        std::function<void()> outOfWatches;
        /// Once per root: it has more folders than `Limits::perRoot`.
        std::function<void(const std::string& root)> partlyWatched;
        /// Once: a root got fewer watches than it has folders for `Limits::total`.
        std::function<void()> reachedTotal;
    };

    /// `inotify` is the instance's descriptor (owned by the caller).
    InotifyTree(int inotify, Limits limits, Reports reports);
    InotifyTree(const InotifyTree&) = delete;
    InotifyTree& operator=(const InotifyTree&) = delete;

    /// Watches `root` (a folder, or a file) and the directories below it, as
    /// many as its share allows; `comingAlong` roots are added right after it
    /// and share alike. False, recording nothing, when nothing exists there,
    /// it cannot be watched or no watch is left for it.
    bool addRoot(const std::string& root, std::size_t comingAlong = 0);
    /// Drops every watch that only `root` needed.
    void removeRoot(const std::string& root);
    /// After the kernel's queue overflowed, events (new folders among them)
    /// were lost: watches every directory not watched yet.
    void rescan();

    /// Keeps the watches in step with one event (new and moved-in folders are
    /// watched and scanned at once, moved-out ones forgotten) and returns the
    /// changes it stands for, one per root the directory lies below.
    std::vector<Change> apply(const inotify_event& event);

    /// How many directories (and files given as roots) are watched.
    std::size_t watchCount() const { return places_.size(); }
    /// How many of them lie below `root` (the root itself included).
    std::size_t watchCount(const std::string& root) const;
    /// Whether some root wanted, now, more watches than `Limits::total` left it.
    bool shortOfWatches() const { return !short_.empty(); }

private:
    struct Place {
        std::string root;
        std::string relative;
        bool operator==(const Place&) const = default;
    };

    void addTree(const std::string& root, const std::string& relative);
    /// The watches a root added now may take, `comingAlong` others with it.
    std::size_t shareFor(std::size_t comingAlong) const;
    /// Whether `root` has taken its share, or all roots the total.
    bool isFull(const std::string& root) const;
    /// Whether `root` may have one more watch; reports it once when not.
    bool hasRoom(const std::string& root);
    /// Notes `root` as held short by the total; reported once.
    void heldShort(const std::string& root);
    /// One watch; -1 when refused (running out of watches is reported once).
    int addWatch(const std::string& path, uint32_t mask);
    /// Watches the directory root/relative (not a link); false when refused
    /// or the root has no room left.
    bool watchDirectory(const std::string& root, const std::string& relative);
    void addPlace(int wd, Place place);
    void dropped(const Place& place);
    /// Forgets `relative` and everything below it under `root`.
    void forget(const std::string& root, const std::string& relative);
    /// Drops the places `drop` selects; a watch left with none is removed.
    void dropPlaces(const std::function<bool(const Place&)>& drop);

    int inotify_;
    Limits limits_;
    Reports reports_;
    bool reportedOutOfWatches_ = false;
    bool reportedTotal_ = false;
    /// Roots already reported as partly watched, kept when they are dropped
    /// so that a run turning working again is not reported again.
    std::set<std::string> reportedPartly_;
    std::set<std::string> roots_;
    std::unordered_map<std::string, std::size_t> watchesBelow_;
    /// The most watches each root may take.
    std::unordered_map<std::string, std::size_t> shares_;
    /// The roots that wanted more than the total left them.
    std::set<std::string> short_;
    std::unordered_map<int, std::vector<Place>> places_;
};

} // namespace orvia
