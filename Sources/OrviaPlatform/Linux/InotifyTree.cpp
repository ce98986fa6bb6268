#include "OrviaPlatform/Linux/InotifyTree.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <system_error>

#include "OrviaPlatform/FileActivityMonitor.hpp"

namespace orvia {

namespace fs = std::filesystem;

namespace {

// What counts as a change: contents, names and attributes (a touch), and the
// watched directory itself going away.
constexpr uint32_t changeMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

std::string joined(const std::string& relative, const std::string& name) {
    if (relative.empty()) return name;
    if (name.empty()) return relative;
    return relative + "/" + name;
}

bool isNoise(const std::string& name) {
    return FileActivityMonitor::noiseComponents().contains(name);
}

} // namespace

InotifyTree::InotifyTree(int inotify, Limits limits, Reports reports)
    : inotify_(inotify), limits_(limits), reports_(std::move(reports)) {}

std::size_t InotifyTree::watchCount(const std::string& root) const {
    auto found = watchesBelow_.find(root);
    return found == watchesBelow_.end() ? 0 : found->second;
}

bool InotifyTree::addRoot(const std::string& root, std::size_t comingAlong) {
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0) return false;
    const std::size_t share = shareFor(comingAlong);
    if (share == 0) {
        heldShort(root);
        return false;
    }
    // The root may be a file or a link to a folder; below it, links are not followed.
    int wd = addWatch(root, changeMask);
    if (wd < 0) return false;
    roots_.insert(root);
    shares_[root] = share;
    addPlace(wd, {root, ""});
    if (S_ISDIR(info.st_mode)) addTree(root, "");
    return true;
}

void InotifyTree::removeRoot(const std::string& root) {
    // A root refused for want of watches was never added, yet counts as short.
    short_.erase(root);
    if (!roots_.erase(root)) return;
    dropPlaces([&](const Place& place) { return place.root == root; });
    watchesBelow_.erase(root);
    shares_.erase(root);
}

void InotifyTree::rescan() {
    for (const auto& root : roots_) addTree(root, "");
}

// Watches the directories below root/relative (which is watched already),
// breadth first, until the root has no room left; noise folders and links
// are skipped. Adding a directory that is watched already only gives its
// descriptor back, so scanning twice costs nothing but time.
void InotifyTree::addTree(const std::string& root, const std::string& relative) {
    std::deque<std::string> pending{relative};
    while (!pending.empty()) {
        const std::string current = std::move(pending.front());
        pending.pop_front();
        std::error_code error;
        fs::directory_iterator entries(fs::path(root) / current, fs::directory_options::skip_permission_denied, error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const std::string name = entries->path().filename().string();
            std::error_code statusError;
            if (isNoise(name) || entries->symlink_status(statusError).type() != fs::file_type::directory) continue;
            const std::string child = joined(current, name);
            if (watchDirectory(root, child))
                pending.push_back(child);
            else if (isFull(root))
                return;
        }
    }
}

int InotifyTree::addWatch(const std::string& path, uint32_t mask) {
    int wd = ::inotify_add_watch(inotify_, path.c_str(), mask);
    if (wd < 0 && errno == ENOSPC && !reportedOutOfWatches_) {
        reportedOutOfWatches_ = true;
        if (reports_.outOfWatches) reports_.outOfWatches();
    }
    return wd;
}

std::size_t InotifyTree::shareFor(std::size_t comingAlong) const {
    if (watchCount() >= limits_.total) return 0;
    const std::size_t left = limits_.total - watchCount();
    // This root, those coming along with it, and one share kept back.
    return std::min(limits_.perRoot, std::max<std::size_t>(1, left / (comingAlong + 2)));
}

bool InotifyTree::isFull(const std::string& root) const {
    auto share = shares_.find(root);
    return share == shares_.end() || watchCount(root) >= share->second || watchCount() >= limits_.total;
}

bool InotifyTree::hasRoom(const std::string& root) {
    if (!isFull(root)) return true;
    if (watchCount(root) >= limits_.perRoot) {
        if (reportedPartly_.insert(root).second && reports_.partlyWatched) reports_.partlyWatched(root);
    } else {
        heldShort(root);
    }
    return false;
}

void InotifyTree::heldShort(const std::string& root) {
    short_.insert(root);
    if (reportedTotal_) return;
    reportedTotal_ = true;
    if (reports_.reachedTotal) reports_.reachedTotal();
}

bool InotifyTree::watchDirectory(const std::string& root, const std::string& relative) {
    if (!hasRoom(root)) return false;
    int wd = addWatch((fs::path(root) / relative).string(), changeMask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) return false;
    addPlace(wd, {root, relative});
    return true;
}

void InotifyTree::addPlace(int wd, Place place) {
    auto& places = places_[wd];
    for (const auto& known : places)
        if (known == place) return;
    ++watchesBelow_[place.root];
    places.push_back(std::move(place));
}

void InotifyTree::dropped(const Place& place) {
    if (auto found = watchesBelow_.find(place.root); found != watchesBelow_.end() && found->second > 0) --found->second;
}

void InotifyTree::forget(const std::string& root, const std::string& relative) {
    const std::string below = relative + "/";
    dropPlaces([&](const Place& place) {
        return place.root == root && (place.relative == relative || place.relative.starts_with(below));
    });
}

void InotifyTree::dropPlaces(const std::function<bool(const Place&)>& drop) {
    for (auto entry = places_.begin(); entry != places_.end();) {
        std::erase_if(entry->second, [&](const Place& place) {
            if (!drop(place)) return false;
            dropped(place);
            return true;
        });
        if (entry->second.empty()) {
            ::inotify_rm_watch(inotify_, entry->first);
            entry = places_.erase(entry);
        } else {
            ++entry;
        }
    }
}

std::vector<InotifyTree::Change> InotifyTree::apply(const inotify_event& event) {
    auto found = places_.find(event.wd);
    if (found == places_.end()) return {};
    if (event.mask & IN_IGNORED) {
        // The kernel dropped the watch: its directory is gone.
        for (const auto& place : found->second) dropped(place);
        places_.erase(found);
        return {};
    }
    // A copy: watching a new folder below may rehash the map.
    const std::vector<Place> places = found->second;
    const std::string name = event.len > 0 ? std::string(event.name) : std::string();
    std::vector<Change> changes;
    for (const auto& place : places) {
        const std::string relative = joined(place.relative, name);
        if ((event.mask & IN_ISDIR) && !name.empty()) {
            if (event.mask & IN_MOVED_FROM) forget(place.root, relative);
            // Files may land in a new folder before its watch exists; the
            // folder's own creation already counts, and the scan watches
            // whatever folders it holds by now.
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && !isNoise(name)) {
                if (watchDirectory(place.root, relative)) addTree(place.root, relative);
            }
        }
        changes.push_back({place.root, relative});
    }
    return changes;
}

} // namespace orvia
