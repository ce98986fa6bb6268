#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvia {

/// The password and group databases, as far as the trust rule asks them;
/// tests give made-up accounts.
struct AccountDatabase {
    struct User {
        std::string name;
        gid_t primaryGroup = 0;
    };
    struct Group {
        std::string name;
        /// The members the group database lists (not those who have it as
        /// their primary group).
        std::vector<std::string> members;
    };

    std::function<std::optional<User>(uid_t)> user;
    std::function<std::optional<Group>(gid_t)> group;
    /// Whether any user other than the given uid has the group as primary group.
    std::function<bool(gid_t, uid_t)> primaryGroupOfAnother;

    /// The local files /etc/passwd and /etc/group under `root`. Not the C
    /// library's name services: the statically linked tool cannot load their
    /// modules, and a hook must not wait on a network directory. A user or
    /// group known only to such a service is unknown here, so its group is
    /// never taken as private.
    static AccountDatabase files(const std::filesystem::path& root = "/");

    /// Whether `gid` is `uid`'s own private group: the user's primary group,
    /// named as the user, with no other member listed and no other user
    /// having it as primary group. Anything unknown answers false.
    bool isPrivateGroup(gid_t gid, uid_t uid) const;
};

} // namespace orvia
