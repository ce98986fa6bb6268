/*
 * Reads passwd, group and gshadow from files under a root, using the reentrant fget*ent_r readers,
 * and decides from them whether a gid is one user's private group. Each database is a stored
 * function that reads its file anew on every call. `isPrivateGroup` requires all of these: the
 * uid's primary group is the gid, no other user shares it, every group entry with that gid is
 * named after the owner and lists only the owner with no usable password, and no gshadow line of
 * that name admits anyone else.
 */
#include "OrviaKit/AccountDatabase.hpp"

#include <grp.h>
#include <gshadow.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace orvia {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

std::vector<std::string> namesIn(char** list) {
    std::vector<std::string> names;
    // A null list gives no names.
    for (char** name = list; name && *name; ++name) names.emplace_back(*name);
    return names;
}

/// Every entry of the database file at `path`, read with `read`
/// (fgetpwent_r, fgetgrent_r or fgetsgent_r) and made a record by `make`;
/// nothing when the file cannot be opened or read to its end.
template <class Entry, int (*read)(FILE*, Entry*, char*, std::size_t, Entry**), class Make>
auto entriesOf(const std::filesystem::path& path, Make make, int* openError = nullptr)
    -> std::optional<std::vector<decltype(make(std::declval<const Entry&>()))>> {
    // glibc's "e" mode opens the file close-on-exec.
    File file(std::fopen(path.c_str(), "re"), std::fclose);
    if (!file) {
        if (openError) *openError = errno;
        return std::nullopt;
    }
    std::vector<decltype(make(std::declval<const Entry&>()))> entries;
    std::vector<char> buffer(16384);
    for (;;) {
        Entry entry{};
        Entry* next = nullptr;
        const int error = read(file.get(), &entry, buffer.data(), buffer.size(), &next);
        // ERANGE means one line did not fit. The buffer doubles and the read is retried, from 16
        // KiB up to 16 MiB; beyond that the ERANGE falls through and the whole read fails.
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // The end of the file is ENOENT.
        if (error == ENOENT && !std::ferror(file.get())) return entries;
        // Any other failure gives nothing rather than a partial list.
        if (error != 0 || !next) return std::nullopt;
        entries.push_back(make(*next));
    }
}

bool onlyNames(const std::vector<std::string>& names, const std::string& name) {
    // Every listed name must equal `name`, so an empty list also passes.
    return std::all_of(names.begin(), names.end(), [&](const auto& listed) { return listed == name; });
}

} // namespace

AccountDatabase AccountDatabase::files(const std::filesystem::path& root) {
    AccountDatabase accounts;
    accounts.users = [file = root / "etc/passwd"] {
        return entriesOf<passwd, ::fgetpwent_r>(file, [](const passwd& entry) {
            return User{entry.pw_name, entry.pw_uid, entry.pw_gid};
        });
    };
    accounts.groups = [file = root / "etc/group"] {
        return entriesOf<::group, ::fgetgrent_r>(file, [](const ::group& entry) {
            return Group{entry.gr_name, entry.gr_gid, namesIn(entry.gr_mem), entry.gr_passwd ? entry.gr_passwd : ""};
        });
    };
    accounts.shadowGroups = [file = root / "etc/gshadow"] {
        int openError = 0;
        auto lines = entriesOf<sgrp, ::fgetsgent_r>(
            file, [](const sgrp& entry) { return ShadowGroup{entry.sg_namp, namesIn(entry.sg_adm), namesIn(entry.sg_mem), entry.sg_passwd ? entry.sg_passwd : ""};
            },
            &openError);
        // A gshadow file that cannot be opened counts as having no lines. One that opens but fails
        // partway gives nothing, and `isPrivateGroup` then answers false.
        if (!lines && openError != 0) return std::optional<std::vector<ShadowGroup>>(std::vector<ShadowGroup>());
        return lines;
    };
    return accounts;
}

bool AccountDatabase::isPrivateGroup(gid_t gid, uid_t uid) const {
    const auto everyUser = users();
    if (!everyUser) return false;
    const auto owner = std::find_if(everyUser->begin(), everyUser->end(), [&](const User& user) { return user.uid == uid; });
    // For example, uid 1000 with primary group 1000 passes this step for gid 1000 but fails it for
    // gid 100.
    if (owner == everyUser->end() || owner->primaryGroup != gid) return false;
    // Another user with the same primary group would share the group, so it is not private.
    if (std::any_of(everyUser->begin(), everyUser->end(),
                    [&](const User& user) { return user.uid != uid && user.primaryGroup == gid; }))
        return false;

    const auto everyGroup = groups();
    if (!everyGroup) return false;
    bool listed = false;
    for (const auto& group : *everyGroup) {
        if (group.gid != gid) continue;
        // Every group line with this gid is checked, so a second entry under another name also
        // disqualifies it.
        if (group.name != owner->name || !onlyNames(group.members, owner->name) || setsPassword(group.password)) return false;
        listed = true;
    }
    // A gid with no entry in the group file is not taken as private.
    if (!listed) return false;

    // Its password lets shadow members in (newgrp), and its administrators set that password.
    const auto shadow = shadowGroups();
    if (!shadow) return false;
    // Only gshadow lines named after the owner matter; such a line must list no one else as a
    // member or administrator, and must set no usable password.
    return std::none_of(shadow->begin(), shadow->end(), [&](const ShadowGroup& line) {
        return line.name == owner->name && (!onlyNames(line.members, owner->name) ||
                                             !onlyNames(line.administrators, owner->name) || setsPassword(line.password));
    });
}

bool AccountDatabase::setsPassword(const std::string& field) {
    // An empty field, "x", or a value starting with '!' or '*' sets no usable password; any other
    // text counts as one.
    return !field.empty() && field != "x" && field.front() != '!' && field.front() != '*';
}

} // namespace orvia
