#pragma once

#include <sys/inotify.h>

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvia {

/// The watches of one inotify instance over whole folder trees: one watch per
/// directory, never inside a noise folder, with each watch remembering where
/// it lies below which root (one directory may lie below several roots).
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
    /// watch for lack of watches.
    InotifyTree(int inotify, std::function<void()> outOfWatches);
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

private:
    struct Place {
        std::string root;
        std::string relative;
        bool operator==(const Place&) const = default;
    };

    void addTree(const std::string& root, const std::string& relative);
    /// One watch; -1 when refused (running out of watches is reported once).
    int addWatch(const std::string& path, uint32_t mask);
    /// Watches the directory root/relative (not a link); false when refused.
    bool watchDirectory(const std::string& root, const std::string& relative);
    void addPlace(int wd, Place place);
    /// Forgets `relative` and everything below it under `root`.
    void forget(const std::string& root, const std::string& relative);
    /// Drops the places `drop` selects; a watch left with none is removed.
    void dropPlaces(const std::function<bool(const Place&)>& drop);

    int inotify_;
    std::function<void()> outOfWatches_;
    bool reportedOutOfWatches_ = false;
    std::set<std::string> roots_;
    std::unordered_map<int, std::vector<Place>> places_;
};

} // namespace orvia
