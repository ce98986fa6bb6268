#include "OrviaKit/AccountDatabase.hpp"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace orvia {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

File openDatabase(const std::filesystem::path& path) { return File(std::fopen(path.c_str(), "re"), std::fclose); }

/// Calls `each` with every entry of the database file at `path`, read
/// with `read` (fgetpwent_r or fgetgrent_r), until it answers true.
template <class Entry, int (*read)(FILE*, Entry*, char*, std::size_t, Entry**), class Each>
void forEachEntry(const std::filesystem::path& path, Each each) {
    File file = openDatabase(path);
    if (!file) return;
    std::vector<char> buffer(16384);
    for (;;) {
        Entry entry{};
        Entry* next = nullptr;
        const int error = read(file.get(), &entry, buffer.data(), buffer.size(), &next);
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !next || each(*next)) return;
    }
}

template <class Each>
void forEachUser(const std::filesystem::path& path, Each each) {
    forEachEntry<passwd, ::fgetpwent_r>(path, each);
}

template <class Each>
void forEachGroup(const std::filesystem::path& path, Each each) {
    forEachEntry<::group, ::fgetgrent_r>(path, each);
}

} // namespace

AccountDatabase AccountDatabase::files(const std::filesystem::path& root) {
    const auto passwdFile = root / "etc/passwd";
    const auto groupFile = root / "etc/group";
    AccountDatabase accounts;
    accounts.user = [passwdFile](uid_t uid) {
        std::optional<User> found;
        forEachUser(passwdFile, [&](const passwd& entry) {
            if (entry.pw_uid != uid) return false;
            found = User{entry.pw_name, entry.pw_gid};
            return true;
        });
        return found;
    };
    accounts.group = [groupFile](gid_t gid) {
        std::optional<Group> found;
        forEachGroup(groupFile, [&](const ::group& entry) {
            if (entry.gr_gid != gid) return false;
            found = Group{entry.gr_name, {}};
            for (char** member = entry.gr_mem; member && *member; ++member) found->members.emplace_back(*member);
            return true;
        });
        return found;
    };
    accounts.primaryGroupOfAnother = [passwdFile](gid_t gid, uid_t uid) {
        bool found = false;
        forEachUser(passwdFile, [&](const passwd& entry) {
            found = entry.pw_gid == gid && entry.pw_uid != uid;
            return found;
        });
        return found;
    };
    return accounts;
}

bool AccountDatabase::isPrivateGroup(gid_t gid, uid_t uid) const {
    const auto owner = user(uid);
    if (!owner || owner->primaryGroup != gid) return false;
    const auto entry = group(gid);
    if (!entry || entry->name != owner->name) return false;
    if (std::any_of(entry->members.begin(), entry->members.end(), [&](const auto& member) { return member != owner->name; }))
        return false;
    return !primaryGroupOfAnother(gid, uid);
}

} // namespace orvia
