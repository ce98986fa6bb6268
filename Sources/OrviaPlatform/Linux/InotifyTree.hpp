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
/// spends the watches that editors and build tools share with us.
/// Not thread-safe: its owner serialises every call.
class InotifyTree {
public:
    /// A change somewhere below a root; `relative` is empty for the root itself.
    struct Change {
        std::string root;
        std::string relative;
    };

    /// `inotify` is the instance's descriptor (owned by the caller);
    /// `outOfWatches` is called once, the first time the kernel refuses a
    /// watch for lack of watches; `partlyWatched` once per root, the first
    /// time that root has more folders than `maxWatchesPerRoot`.
    InotifyTree(int inotify, std::size_t maxWatchesPerRoot, std::function<void()> outOfWatches,
                std::function<void(const std::string& root)> partlyWatched);
    InotifyTree(const InotifyTree&) = delete;
    InotifyTree& operator=(const InotifyTree&) = delete;

    /// Watches `root` (a folder, or a file) and every directory below it.
    /// False, recording nothing, when nothing exists there or it cannot be
    /// watched.
    bool addRoot(const std::string& root);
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

private:
    struct Place {
        std::string root;
        std::string relative;
        bool operator==(const Place&) const = default;
    };

    void addTree(const std::string& root, const std::string& relative);
    /// Whether `root` may have one more watch; reports it once when not.
    bool hasRoom(const std::string& root);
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
    std::size_t maxWatchesPerRoot_;
    std::function<void()> outOfWatches_;
    std::function<void(const std::string&)> partlyWatched_;
    bool reportedOutOfWatches_ = false;
    /// Roots already reported as partly watched, kept when they are dropped
    /// so that a run turning working again is not reported again.
    std::set<std::string> reportedPartly_;
    std::set<std::string> roots_;
    std::unordered_map<std::string, std::size_t> watchesBelow_;
    std::unordered_map<int, std::vector<Place>> places_;
};

} // namespace orvia
