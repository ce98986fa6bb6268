#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrviaKit/TrustRule.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

using namespace orvia;
using orvia::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

/// Made-up accounts: ana's group is her own; cy's lists bo as a member;
/// dee's is also eve's primary group; fay's primary group is named staff.
AccountDatabase madeUpAccounts() {
    const std::vector<AccountDatabase::User> users{
        {"root", 0, 0},      {"ana", 1000, 1000}, {"bo", 1001, 1001}, {"cy", 1002, 1002},
        {"dee", 1003, 1003}, {"eve", 1004, 1003}, {"fay", 1005, 1005},
    };
    const std::vector<AccountDatabase::Group> groups{
        {"root", 0, {}},     {"ana", 1000, {"ana"}}, {"bo", 1001, {}},    {"cy", 1002, {"bo"}},
        {"dee", 1003, {}},   {"staff", 1005, {}},    {"team", 2000, {"ana", "bo"}},
    };
    AccountDatabase accounts;
    accounts.users = [users] { return std::optional(users); };
    accounts.groups = [groups] { return std::optional(groups); };
    accounts.shadowGroups = [] { return std::optional(std::vector<AccountDatabase::ShadowGroup>()); };
    return accounts;
}

struct Entry {
    uid_t owner;
    mode_t mode; // type and permission bits
    gid_t group;
};

struct stat statusOf(const Entry& entry) {
    struct stat info {};
    info.st_uid = entry.owner;
    info.st_gid = entry.group;
    info.st_mode = entry.mode;
    return info;
}

constexpr mode_t folder = S_IFDIR;

} // namespace

// Owned by the user or root, writable by no one else; a group counts as the
// user's when it is their own private group; a folder above may be writable
// by others only with the sticky bit.
TEST(TrustRule, JudgesOwnerModeGroupAndTheFoldersAbove) {
    struct Case {
        const char* name;
        uid_t user;
        Entry entry;
        std::vector<Entry> above; // nearest first
        std::optional<std::string> why;
    };
    const std::string p = "will not use /x/y/p";
    const Case cases[] = {
        {"own, private mode", 1000, {1000, folder | 0700, 1000}, {{1000, folder | 0755, 1000}}, std::nullopt},
        {"root's, read-only to others", 1000, {0, S_IFREG | 0755, 0}, {{0, folder | 0755, 0}}, std::nullopt},
        {"another user's", 1000, {1001, folder | 0700, 1001}, {}, p + ": it belongs to another user (uid 1001)"},
        {"writable by all", 1000, {1000, folder | 0777, 1000}, {}, p + ": other users can write to it (mode 777)"},
        {"own private group may write", 1000, {1000, folder | 0775, 1000}, {}, std::nullopt},
        {"a shared group may write", 1000, {1000, folder | 0775, 2000}, {}, p + ": other users can write to it (mode 775)"},
        {"root's group may write", 1000, {1000, folder | 0770, 0}, {}, p + ": other users can write to it (mode 770)"},
        {"own group lists another member", 1002, {1002, folder | 0775, 1002}, {}, p + ": other users can write to it (mode 775)"},
        {"own group is another's primary group", 1003, {1003, folder | 0775, 1003}, {},
         p + ": other users can write to it (mode 775)"},
        {"own primary group named otherwise", 1005, {1005, folder | 0775, 1005}, {}, p + ": other users can write to it (mode 775)"},
        {"a symbolic link", 1000, {1000, S_IFLNK | 0777, 1000}, {}, p + ": it is a symbolic link"},
        {"root, its own group may write", 0, {0, folder | 0775, 0}, {}, std::nullopt},

        {"above: sticky and writable by all", 1000, {1000, folder | 0700, 1000}, {{0, folder | 01777, 0}}, std::nullopt},
        {"above: writable by all", 1000, {1000, folder | 0700, 1000}, {{0, folder | 0755, 0}, {0, folder | 0777, 0}},
         p + ": other users can write to the folder /x above it (mode 777)"},
        {"above: a shared group may write", 1000, {1000, folder | 0700, 1000}, {{1000, folder | 0775, 2000}},
         p + ": other users can write to the folder /x/y above it (mode 775)"},
        {"above: own private group may write", 1000, {1000, folder | 0700, 1000}, {{1000, folder | 0775, 1000}}, std::nullopt},
        {"above: another user's", 1000, {1000, folder | 0700, 1000}, {{1001, folder | 0755, 1001}},
         p + ": the folder /x/y above it belongs to another user (uid 1001)"},
        {"above: another user's, sticky", 1000, {1000, folder | 0700, 1000}, {{1001, folder | 01777, 1001}},
         p + ": the folder /x/y above it belongs to another user (uid 1001)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrustRule rule(c.user, madeUpAccounts());
        std::optional<std::string> why = rule.distrustEntry("/x/y/p", statusOf(c.entry));
        fs::path above = "/x/y";
        for (const auto& entry : c.above) {
            if (why) break;
            why = rule.distrustAbove("/x/y/p", above, statusOf(entry));
            above = above.parent_path();
        }
        EXPECT_EQ(why, c.why);
    }
}

// On real folders: every folder above counts, a link is judged with its
// target's folders, and an open folder is judged as it is.
TEST(TrustRule, WalksTheFoldersAboveAPathAndALinksTarget) {
    TemporaryDirectory root;
    const fs::path shared = root.path() / "shared";
    const fs::path mine = shared / "mine";
    fs::create_directories(mine);
    fs::permissions(mine, fs::perms(0700));
    const fs::path link = root.path() / "link";
    fs::create_directory_symlink(mine, link);
    const TrustRule rule;

    fs::permissions(shared, fs::perms(01777));
    EXPECT_EQ(rule.distrust(mine, false), std::nullopt);
    EXPECT_EQ(rule.distrust(link, true), std::nullopt);
    EXPECT_EQ(rule.distrust(link, false), "will not use " + link.string() + ": it is a symbolic link");

    fs::permissions(shared, fs::perms(0777));
    const std::string above = ": other users can write to the folder " + shared.string() + " above it (mode 777)";
    EXPECT_EQ(rule.distrust(mine, false), "will not use " + mine.string() + above);
    EXPECT_EQ(rule.distrust(link, true), "will not use " + link.string() + above);
    const int fd = ::open(link.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rule.distrustOpen(fd, link), "will not use " + link.string() + above);
    ::close(fd);

    EXPECT_EQ(rule.distrust(root.path() / "missing", false),
              "will not use " + (root.path() / "missing").string() + ": No such file or directory");
}

// A program counts only when it and its own folder are the user's or root's,
// whatever sticky bit the folder has.
TEST(TrustRule, AProgramAndItsFolderMustBeTheUsersOwn) {
    TemporaryDirectory root;
    const fs::path bin = root.path() / "bin";
    fs::create_directories(bin);
    const fs::path program = bin / "orviad";
    std::ofstream(program) << "#!/bin/sh\n";
    const TrustRule rule;
    struct Case {
        const char* name;
        fs::perms folderMode;
        fs::perms programMode;
        std::optional<std::string> why;
    };
    const Case cases[] = {
        {"private", fs::perms(0755), fs::perms(0755), std::nullopt},
        {"program writable by all", fs::perms(0755), fs::perms(0757),
         "will not use " + program.string() + ": other users can write to it (mode 757)"},
        {"folder writable by all, sticky", fs::perms(01777), fs::perms(0755),
         "will not use " + bin.string() + ": other users can write to it (mode 777)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(bin, c.folderMode);
        fs::permissions(program, c.programMode);
        EXPECT_EQ(rule.distrustProgram(program), c.why);
    }
}

// The account files as they are read: the private group of each user, by
// the lines of /etc/passwd and /etc/group under a root.
TEST(AccountDatabase, TellsPrivateGroupsFromTheAccountFiles) {
    TemporaryDirectory root;
    fs::create_directories(root.path() / "etc");
    std::ofstream(root.path() / "etc/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                                 "ana:x:1000:1000::/home/ana:/bin/sh\n"
                                                 "cy:x:1002:1002::/home/cy:/bin/sh\n"
                                                 "dee:x:1003:1003::/home/dee:/bin/sh\n"
                                                 "eve:x:1004:1003::/home/eve:/bin/sh\n";
    std::ofstream(root.path() / "etc/group") << "root:x:0:\n"
                                                "ana:x:1000:ana\n"
                                                "cy:x:1002:bo\n"
                                                "dee:x:1003:\n"
                                                "team:x:2000:ana,cy\n";
    const auto accounts = AccountDatabase::files(root.path());
    struct Case {
        uid_t uid;
        gid_t gid;
        bool isPrivate;
    };
    const Case cases[] = {
        {1000, 1000, true}, {1000, 2000, false}, {1002, 1002, false}, {1003, 1003, false},
        {0, 0, true},       {1005, 1005, false}, {1000, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accounts.isPrivateGroup(c.gid, c.uid), c.isPrivate) << c.uid << " " << c.gid;
    EXPECT_FALSE(AccountDatabase::files(root.path() / "none").isPrivateGroup(1000, 1000));
}
