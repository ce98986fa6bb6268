#include "OrviaKit/TrustRule.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

#include "OrviaKit/UntrustedFileError.hpp"

namespace orvia {

namespace {

/// Links followed on one path, as many as the kernel follows.
constexpr int maxLinks = 40;

std::string modeText(const struct stat& info) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    return mode;
}

std::string refusal(const std::filesystem::path& path) { return "will not use " + path.string(); }

std::string errorText(int code) { return std::error_code(code, std::generic_category()).message(); }

/// Puts the names of `path` on `rest`, its first name last.
void pushNames(std::vector<std::string>& rest, const std::filesystem::path& path) {
    const std::size_t end = rest.size();
    for (const auto& part : path.relative_path()) rest.push_back(part.string());
    std::reverse(rest.begin() + static_cast<std::ptrdiff_t>(end), rest.end());
}

/// Where a path leads: the entry at its end and the folders that hold the
/// links on the way.
struct Walk {
    std::filesystem::path real;
    struct stat info {};
    std::vector<std::filesystem::path> linkFolders;
};

} // namespace

/// What the rule has read, shared by its copies.
struct TrustRule::Memory {
    std::mutex lock;
    std::map<std::string, struct stat> statuses;
    /// Each folder's verdict as a folder above, after "will not use <path>".
    std::map<std::string, std::optional<std::string>> aboveVerdicts;
    std::map<gid_t, bool> privateGroups;
    std::optional<std::optional<uid_t>> unmappedOwner;
};

/// One answer's work: the rule's checks, reading through the rule's memory
/// when it remembers, else through one of its own.
class TrustRule::Judge {
public:
    explicit Judge(const TrustRule& rule) : rule_(rule), memory_(rule.memory_ ? *rule.memory_ : own_) {}

    /// Why anyone but the user can write through the mode, group and ACL of
    /// `info`, in words for the refusal ("(mode 775)"); nothing when no one can.
    std::optional<std::string> writers(const struct stat& info, const std::optional<AccessControlList>& acl);
    enum class Access { write, read };
    /// `writers`, or the same for who besides the user can read.
    std::optional<std::string> others(const struct stat& info, const std::optional<AccessControlList>& acl, Access access);
    std::optional<std::string> faultEntry(const struct stat& info, const std::optional<AccessControlList>& acl);
    /// What `info` and `acl` of a folder above say against what lies below, after "will not use <path>".
    std::optional<std::string> faultAbove(const Path& folder, const struct stat& info,
                                          const std::optional<AccessControlList>& acl);
    std::optional<std::string> distrustWalked(const Path& path, bool followLinks, Walk& way);
    std::optional<std::string> distrustOpen(int fd, const Path& path);
    /// `readersFault`: what others' reading says against the file, when it
    /// matters; null when it does not.
    std::optional<std::string> distrustOpenFile(int fd, const Path& path, const char* readersFault);
    bool othersReachOpenFile(int fd);

private:
    bool ownerTrusted(const struct stat& info) const { return info.st_uid == rule_.user_ || info.st_uid == 0; }
    /// An owner outside the namespace's map, shown as the overflow uid.
    bool unmapped(uid_t owner);
    bool isPrivateGroup(gid_t group);
    /// The status of `at` (not following a link), or an error number.
    int status(const Path& at, struct stat& info);
    /// The ACL of `at` when `info` has one of `groupBits` (else none
    /// matters), or why it cannot be read.
    std::optional<std::string> aclOf(const Path& at, bool followLinks, const struct stat& info,
                                     std::optional<AccessControlList>& acl, mode_t groupBits = S_IWGRP);
    /// Follows `path` link by link as the kernel does, at most 40 links; the
    /// last one only when `followLast`.
    std::optional<std::string> walk(const Path& path, bool followLast, Walk& found);
    /// `folder` and every folder above it, judged for `path`, each once.
    std::optional<std::string> distrustFolders(const Path& path, const Path& folder, std::vector<Path>& judged);
    /// The folders holding the links on `way` and those above `real`, with theirs.
    std::optional<std::string> distrustWay(const Path& path, const Walk& way, const Path& real);

    const TrustRule& rule_;
    Memory own_;
    Memory& memory_;
};

TrustRule::TrustRule(uid_t user, AccountDatabase accounts, NamespaceOwner unmappedOwner)
    : user_(user), accounts_(std::move(accounts)), namespaceOwner_(std::move(unmappedOwner)) {}

TrustRule TrustRule::remembering() const {
    TrustRule rule = *this;
    if (!rule.memory_) rule.memory_ = std::make_shared<Memory>();
    return rule;
}

bool TrustRule::Judge::isPrivateGroup(gid_t group) {
    std::lock_guard guard(memory_.lock);
    auto known = memory_.privateGroups.find(group);
    if (known == memory_.privateGroups.end())
        known = memory_.privateGroups.emplace(group, rule_.accounts_.isPrivateGroup(group, rule_.user_)).first;
    return known->second;
}

bool TrustRule::Judge::unmapped(uid_t owner) {
    std::lock_guard guard(memory_.lock);
    if (!memory_.unmappedOwner) memory_.unmappedOwner = rule_.namespaceOwner_();
    return *memory_.unmappedOwner == owner;
}

int TrustRule::Judge::status(const Path& at, struct stat& info) {
    {
        std::lock_guard guard(memory_.lock);
        auto known = memory_.statuses.find(at.string());
        if (known != memory_.statuses.end()) {
            info = known->second;
            return 0;
        }
    }
    if (::lstat(at.c_str(), &info) != 0) return errno;
    std::lock_guard guard(memory_.lock);
    memory_.statuses.emplace(at.string(), info);
    return 0;
}

std::optional<std::string> TrustRule::Judge::writers(const struct stat& info, const std::optional<AccessControlList>& acl) {
    return others(info, acl, Access::write);
}

std::optional<std::string> TrustRule::Judge::others(const struct stat& info, const std::optional<AccessControlList>& acl,
                                                    Access access) {
    const bool writing = access == Access::write;
    const mode_t otherBit = writing ? S_IWOTH : S_IROTH, groupBit = writing ? S_IWGRP : S_IRGRP;
    const std::uint16_t aclBit = writing ? AccessControlList::write : AccessControlList::readAccess;
    const char* verb = writing ? " write)" : " read)";
    // Formatted only for a refusal: a hook judges many folders and refuses none.
    auto mode = [&] { return "(mode " + modeText(info); };
    if ((info.st_mode & otherBit) != 0) return mode() + ")";
    // With an ACL the group bits are its mask, the most that any named entry
    // and the owning group get: without the bit there, none of them can.
    if ((info.st_mode & groupBit) == 0) return std::nullopt;
    if (!acl) {
        // Ubuntu's umask 002 leaves the user's own folders group-writable,
        // for a group that holds no one else.
        if (isPrivateGroup(info.st_gid)) return std::nullopt;
        return mode() + ")";
    }
    const auto mask = acl->maskPermissions();
    for (const auto& entry : acl->entries) {
        if ((entry.permissions & mask & aclBit) == 0) continue;
        // Root may anyway; an entry naming it grants no one else anything.
        const bool named = entry.tag == AccessControlList::user || entry.tag == AccessControlList::group;
        if (named && entry.id == 0) continue;
        if (entry.tag == AccessControlList::user && entry.id != rule_.user_)
            return mode() + ", its ACL lets uid " + std::to_string(entry.id) + verb;
        const bool group = entry.tag == AccessControlList::group || entry.tag == AccessControlList::owningGroup;
        const gid_t id = entry.tag == AccessControlList::group ? entry.id : info.st_gid;
        if (group && !isPrivateGroup(id)) return mode() + ", its ACL lets gid " + std::to_string(id) + verb;
    }
    return std::nullopt;
}

std::optional<std::string> TrustRule::Judge::aclOf(const Path& at, bool followLinks, const struct stat& info,
                                                   std::optional<AccessControlList>& acl, mode_t groupBits) {
    if ((info.st_mode & groupBits) == 0 || S_ISLNK(info.st_mode)) return std::nullopt;
    auto read = AccessControlList::read(at, followLinks);
    if (!read) return ": cannot read the ACL of " + at.string() + ": " + errorText(read.error());
    acl = std::move(*read);
    return std::nullopt;
}

std::optional<std::string> TrustRule::Judge::faultEntry(const struct stat& info, const std::optional<AccessControlList>& acl) {
    if (S_ISLNK(info.st_mode)) return ": it is a symbolic link";
    if (!ownerTrusted(info)) return ": it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if (auto who = writers(info, acl)) return ": other users can write to it " + *who;
    return std::nullopt;
}

std::optional<std::string> TrustRule::distrustEntry(const Path& path, const struct stat& info,
                                                    const std::optional<AccessControlList>& acl) const {
    if (auto fault = Judge(*this).faultEntry(info, acl)) return refusal(path) + *fault;
    return std::nullopt;
}

std::optional<std::string> TrustRule::distrustAbove(const Path& path, const Path& folder, const struct stat& info,
                                                    const std::optional<AccessControlList>& acl) const {
    if (auto fault = Judge(*this).faultAbove(folder, info, acl)) return refusal(path) + *fault;
    return std::nullopt;
}

std::optional<std::string> TrustRule::Judge::faultAbove(const Path& folder, const struct stat& info,
                                                        const std::optional<AccessControlList>& acl) {
    // In a user namespace root's folders show as the overflow uid, as do
    // those of every other user outside its map: only one no one can write
    // is taken for root's.
    const bool rootsInNamespace =
        !ownerTrusted(info) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && unmapped(info.st_uid);
    if (!ownerTrusted(info) && !rootsInNamespace)
        return ": the folder " + folder.string() + " above it belongs to another user (uid " +
               std::to_string(info.st_uid) + ")";
    // With the sticky bit only an entry's owner (and the folder's) may
    // rename or remove it.
    if ((info.st_mode & S_ISVTX) != 0) return std::nullopt;
    if (auto who = writers(info, acl))
        return ": other users can write to the folder " + folder.string() + " above it " + *who;
    return std::nullopt;
}

std::optional<std::string> TrustRule::Judge::walk(const Path& path, bool followLast, Walk& found) {
    if (path.empty()) return refusal(path) + ": " + errorText(ENOENT);
    std::error_code error;
    const Path start = std::filesystem::absolute(path, error);
    if (error) return refusal(path) + ": " + error.message();
    // The names still to follow, the next one last.
    std::vector<std::string> rest;
    pushNames(rest, start);
    Path at = "/";
    struct stat info {};
    if (const int code = status(at, info)) return refusal(path) + ": cannot read /: " + errorText(code);
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.back());
        rest.pop_back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            at = at.parent_path();
            if (const int code = status(at, info)) return refusal(path) + ": cannot read " + at.string() + ": " + errorText(code);
            continue;
        }
        const Path next = at / name;
        struct stat nextInfo {};
        if (const int code = status(next, nextInfo)) return refusal(path) + ": " + errorText(code);
        if (S_ISLNK(nextInfo.st_mode) && (followLast || !rest.empty())) {
            if (++links > maxLinks) return refusal(path) + ": " + errorText(ELOOP);
            // Whoever owns a link may swap it; its folder is judged below.
            const bool rootsInNamespace = !ownerTrusted(nextInfo) && unmapped(nextInfo.st_uid);
            if (!ownerTrusted(nextInfo) && !rootsInNamespace)
                return refusal(path) + ": the link " + next.string() + " on the way belongs to another user (uid " +
                       std::to_string(nextInfo.st_uid) + ")";
            found.linkFolders.push_back(at);
            const Path target = std::filesystem::read_symlink(next, error);
            if (error) return refusal(path) + ": " + error.message();
            pushNames(rest, target);
            if (target.is_absolute()) {
                at = "/";
                if (const int code = status(at, info)) return refusal(path) + ": cannot read /: " + errorText(code);
            }
            continue;
        }
        if (!rest.empty() && !S_ISDIR(nextInfo.st_mode)) return refusal(path) + ": " + errorText(ENOTDIR);
        at = next;
        info = nextInfo;
    }
    found.real = at;
    found.info = info;
    return std::nullopt;
}

std::optional<std::string> TrustRule::Judge::distrustFolders(const Path& path, const Path& folder, std::vector<Path>& judged) {
    for (Path above = folder;; above = above.parent_path()) {
        if (std::find(judged.begin(), judged.end(), above) != judged.end()) return std::nullopt;
        judged.push_back(above);
        std::optional<std::string> verdict;
        bool known = false;
        {
            std::lock_guard guard(memory_.lock);
            auto found = memory_.aboveVerdicts.find(above.string());
            if (found != memory_.aboveVerdicts.end()) {
                verdict = found->second;
                known = true;
            }
        }
        if (!known) {
            struct stat info {};
            std::optional<AccessControlList> acl;
            if (const int code = status(above, info)) {
                verdict = ": cannot read " + above.string() + ": " + errorText(code);
            } else {
                // With the sticky bit, or owned by another, who may write does not matter.
                if ((info.st_mode & S_ISVTX) == 0 && ownerTrusted(info)) verdict = aclOf(above, false, info, acl);
                if (!verdict) verdict = faultAbove(above, info, acl);
            }
            std::lock_guard guard(memory_.lock);
            memory_.aboveVerdicts.emplace(above.string(), verdict);
        }
        if (verdict) return refusal(path) + *verdict;
        if (above == above.root_path()) return std::nullopt;
    }
}

std::optional<std::string> TrustRule::Judge::distrustWay(const Path& path, const Walk& way, const Path& real) {
    std::vector<Path> judged;
    for (const auto& folder : way.linkFolders)
        if (auto why = distrustFolders(path, folder, judged)) return why;
    if (auto why = distrustFolders(path, way.real.parent_path(), judged)) return why;
    return distrustFolders(path, real.parent_path(), judged);
}

std::optional<std::string> TrustRule::Judge::distrustWalked(const Path& path, bool followLinks, Walk& way) {
    if (auto why = walk(path, followLinks, way)) return why;
    std::optional<AccessControlList> acl;
    if (auto unreadable = aclOf(way.real, false, way.info, acl)) return refusal(path) + *unreadable;
    if (auto fault = faultEntry(way.info, acl)) return refusal(path) + *fault;
    return distrustWay(path, way, way.real);
}

std::optional<std::string> TrustRule::distrust(const Path& path, bool followLinks) const {
    Walk way;
    return Judge(*this).distrustWalked(path, followLinks, way);
}

std::optional<std::string> TrustRule::distrustOpen(int fd, const Path& path) const { return Judge(*this).distrustOpen(fd, path); }

std::optional<std::string> TrustRule::Judge::distrustOpen(int fd, const Path& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refusal(path) + ": " + errorText(errno);
    // The open folder as the kernel names it now: an O_PATH descriptor has
    // no attributes of its own to read.
    const Path open = "/proc/self/fd/" + std::to_string(fd);
    std::optional<AccessControlList> acl;
    if (auto unreadable = aclOf(open, true, info, acl)) return refusal(path) + *unreadable;
    if (auto fault = faultEntry(info, acl)) return refusal(path) + *fault;
    Walk way;
    if (auto why = walk(path, true, way)) return why;
    char real[4096];
    const ssize_t length = ::readlink(open.c_str(), real, sizeof real);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof real) return distrustWay(path, way, way.real);
    return distrustWay(path, way, Path(std::string(real, static_cast<std::size_t>(length))));
}

std::optional<std::string> TrustRule::distrustOpenFile(int fd, const Path& path, bool secret) const {
    return Judge(*this).distrustOpenFile(fd, path, secret ? "it is a file for secrets and other users can read it" : nullptr);
}

std::optional<std::string> TrustRule::distrustOpenLock(int fd, const Path& path) const {
    return Judge(*this).distrustOpenFile(fd, path, "other users can read it, and so hold its lock");
}

FileJudge TrustRule::fileJudge() const {
    return [rule = *this](int fd, const Path& path) {
        if (auto why = rule.distrustOpenFile(fd, path)) throw UntrustedFileError(*why);
    };
}

FileJudge TrustRule::lockJudge() const {
    return [rule = *this](int fd, const Path& path) {
        if (auto why = rule.distrustOpenLock(fd, path)) throw UntrustedFileError(*why);
    };
}

std::optional<std::string> TrustRule::Judge::distrustOpenFile(int fd, const Path& path, const char* readersFault) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refusal(path) + ": " + errorText(errno);
    const std::string chmod = "; run `chmod 600 " + path.string() + "`";
    if (S_ISLNK(info.st_mode)) return refusal(path) + ": it is a symbolic link; remove the link";
    if (!ownerTrusted(info))
        return refusal(path) + ": it belongs to another user (uid " + std::to_string(info.st_uid) + "); remove it";
    // The open file as the kernel names it now, whatever became of its name.
    const Path open = "/proc/self/fd/" + std::to_string(fd);
    std::optional<AccessControlList> acl;
    if (auto unreadable = aclOf(open, true, info, acl, readersFault ? S_IWGRP | S_IRGRP : S_IWGRP))
        return refusal(path) + *unreadable;
    if (auto who = writers(info, acl)) return refusal(path) + ": other users can write to it " + *who + chmod;
    if (!readersFault) return std::nullopt;
    if (auto who = others(info, acl, Access::read))
        return refusal(path) + ": " + readersFault + " " + *who + chmod;
    return std::nullopt;
}

bool TrustRule::othersReachOpenFile(int fd) const {
    Judge judge(*this);
    return judge.othersReachOpenFile(fd);
}

bool TrustRule::Judge::othersReachOpenFile(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !ownerTrusted(info)) return false;
    std::optional<AccessControlList> acl;
    if (aclOf("/proc/self/fd/" + std::to_string(fd), true, info, acl, S_IWGRP | S_IRGRP)) return false;
    return writers(info, acl) || others(info, acl, Access::read);
}

std::optional<std::string> TrustRule::distrustProgram(const Path& path) const {
    Judge judge(*this);
    Walk way;
    if (auto why = judge.distrustWalked(path, true, way)) return why;
    const Path folder = way.real.parent_path();
    Walk folderWay;
    return judge.distrustWalked(folder, false, folderWay);
}

} // namespace orvia
