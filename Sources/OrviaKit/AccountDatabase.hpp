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
        uid_t uid = 0;
        gid_t primaryGroup = 0;
    };
    struct Group {
        std::string name;
        gid_t gid = 0;
        /// The members the group database lists (not those who have it as
        /// their primary group).
        std::vector<std::string> members;
        /// The second field: "x" when the shadow line keeps it.
        std::string password{};
    };
    /// A line of the shadow group database: who may join the group with its
    /// password (members) and who may change it (administrators).
    struct ShadowGroup {
        std::string name;
        std::vector<std::string> administrators;
        std::vector<std::string> members;
        std::string password{};
    };

    /// Every line of each database, in order; nothing when it could not be
    /// read to its end.
    std::function<std::optional<std::vector<User>>()> users;
    std::function<std::optional<std::vector<Group>>()> groups;
    /// As above, but a database this process may not open is no lines at
    /// all: only root can read it on most systems.
    std::function<std::optional<std::vector<ShadowGroup>>()> shadowGroups;

    /// The local files /etc/passwd, /etc/group and /etc/gshadow under
    /// `root`, read when asked. Not the C library's name services: the
    /// statically linked tool cannot load their modules, and a hook must not
    /// wait on a network directory. A user or group known only to such a
    /// service is unknown here, so its group is never taken as private.
    static AccountDatabase files(const std::filesystem::path& root = "/");

    /// Whether `gid` is `uid`'s own private group: the user's primary group,
    /// where every group line with that id is named as the user, lists no
    /// other member and sets no password, no other user has it as primary
    /// group, and no shadow line of it lists another member or administrator
    /// or sets a password (anyone who knows it joins with newgrp or sg).
    /// Anything unknown or unreadable answers false.
    bool isPrivateGroup(gid_t gid, uid_t uid) const;

    /// Whether a group's password field sets a password: not empty, not
    /// "x" (kept in the shadow line), and not locked ("!…" or "*…").
    static bool setsPassword(const std::string& field);
};

} // namespace orvia
