#include "OrviaKit/AccountDatabase.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace orvia {

namespace {

std::vector<char> entryBuffer(int which) {
    const long suggested = ::sysconf(which);
    return std::vector<char>(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
}

std::optional<AccountDatabase::User> systemUser(uid_t uid) {
    auto buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (!found) return std::nullopt;
    return AccountDatabase::User{found->pw_name, found->pw_gid};
}

std::optional<AccountDatabase::Group> systemGroup(gid_t gid) {
    auto buffer = entryBuffer(_SC_GETGR_R_SIZE_MAX);
    group entry{};
    group* found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (!found) return std::nullopt;
    AccountDatabase::Group result{found->gr_name, {}};
    for (char** member = found->gr_mem; member && *member; ++member) result.members.emplace_back(*member);
    return result;
}

bool systemPrimaryGroupOfAnother(gid_t gid, uid_t uid) {
    // The enumeration's position is shared by the whole process.
    static std::mutex enumeration;
    std::lock_guard lock(enumeration);
    auto buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    bool found = false;
    ::setpwent();
    for (;;) {
        passwd entry{};
        passwd* next = nullptr;
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &next);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !next) break;
        if (next->pw_gid == gid && next->pw_uid != uid) {
            found = true;
            break;
        }
    }
    ::endpwent();
    return found;
}

} // namespace

AccountDatabase AccountDatabase::system() { return {systemUser, systemGroup, systemPrimaryGroupOfAnother}; }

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
