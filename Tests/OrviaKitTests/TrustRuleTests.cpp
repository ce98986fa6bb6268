/*
 * Checks how TrustRule decides whether a path may be used, and how AccountDatabase decides whether
 * a group is a user's private one. Most cases build stat records by hand and judge them with a
 * rule made from a uid and made-up accounts: the entry is judged first, then each folder above,
 * nearest first, and the first reason found is the result. Other tests build real folders, links
 * and account files under a TemporaryDirectory and call distrust, distrustOpen and
 * distrustProgram. The ACL tests add setfacl entries and remove them again so each case starts
 * from the same folders.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/TrustRule.hpp"
#include "OrviaKit/UnixSocketClient.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

using namespace orvia;
using orvia::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

/// Made-up accounts: ana's group is her own; cy's lists bo as a member;
/// dee's is also eve's primary group; fay's primary group is named staff.
AccountDatabase madeUpAccounts() {
    // Each user is a name, a uid and a primary gid, as in /etc/passwd; eve's primary gid 1003 is
    // also dee's, so group 1003 is not dee's alone.
    const std::vector<AccountDatabase::User> users{
        {"root", 0, 0},      {"ana", 1000, 1000}, {"bo", 1001, 1001}, {"cy", 1002, 1002},
        {"dee", 1003, 1003}, {"eve", 1004, 1003}, {"fay", 1005, 1005},
    };
    // Each group is a name, a gid and its listed members; team (2000) lists two users, and staff
    // shares gid 1005 with fay's primary group under another name.
    const std::vector<AccountDatabase::Group> groups{
        {"root", 0, {}},     {"ana", 1000, {"ana"}}, {"bo", 1001, {}},    {"cy", 1002, {"bo"}},
        {"dee", 1003, {}},   {"staff", 1005, {}},    {"team", 2000, {"ana", "bo"}},
    };
    // The lambdas hold their own copies of the lists, so the database keeps working after this
    // function returns.
    AccountDatabase accounts;
    accounts.users = [users] { return std::optional(users); };
    accounts.groups = [groups] { return std::optional(groups); };
    // The shadow list is an empty vector rather than nullopt, so no gshadow line can add members
    // to any group here.
    accounts.shadowGroups = [] { return std::optional(std::vector<AccountDatabase::ShadowGroup>()); };
    return accounts;
}

// Only these three stat fields are set in each case; statusOf leaves every other field zero.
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

// Only the file type bits; cases OR in permission bits, as in folder | 0700.
constexpr mode_t folder = S_IFDIR;

using Acl = AccessControlList;

/// An ACL as setfacl leaves it: the owner, the owning group and other from
/// `mode`, the named entries, and the mask.
Acl aclOf(mode_t mode, std::vector<Acl::Entry> named, std::uint16_t mask) {
    // The owner and owning-group entries take their rwx triplets from `mode`: 0750 gives owner 7
    // and owning group 5. They carry id 0.
    Acl acl{{{Acl::owner, static_cast<std::uint16_t>(mode >> 6 & 7), 0},
             {Acl::owningGroup, static_cast<std::uint16_t>(mode >> 3 & 7), 0}}};
    acl.entries.insert(acl.entries.end(), named.begin(), named.end());
    // The mask comes after the named entries and before other, so the entries run owner, owning
    // group, named, mask, other.
    acl.entries.push_back({Acl::mask, mask, 0});
    acl.entries.push_back({Acl::other, static_cast<std::uint16_t>(mode & 7), 0});
    return acl;
}

/// Runs `command` through the shell; whether it succeeded.
bool succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

} // namespace

// Owned by the user or root, writable by no one else; a group counts as the
// user's when it is their own private group; a folder above may be writable
// by others only with the sticky bit.
TEST(TrustRule, JudgesOwnerModeGroupAndTheFoldersAbove) {
    // One scenario: the user the rule is built for, the entry itself, the folders above it, and
    // the expected reason, or nullopt when the path may be used.
    struct Case {
        const char* name;
        uid_t user;
        Entry entry;
        std::vector<Entry> above; // nearest first
        std::optional<std::string> why;
    };
    // The prefix every expected reason starts with; the reason itself follows the colon.
    const std::string p = "will not use /x/y/p";
    // In "own group lists another member", cy (1002) owns a 0775 folder whose group 1002 lists bo,
    // so group write is write by someone else and the mode is reported as 775.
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
    // For every case the entry is judged first; a folder above is judged only while no reason has
    // been found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule is built fresh for each case, for the case's uid and with the made-up accounts.
        const TrustRule rule(c.user, madeUpAccounts());
        std::optional<std::string> why = rule.distrustEntry("/x/y/p", statusOf(c.entry));
        fs::path above = "/x/y";
        for (const auto& entry : c.above) {
            if (why) break;
            // Both the full path and the folder are passed: the message names the path and then
            // the folder, such as /x/y for the first entry above.
            why = rule.distrustAbove("/x/y/p", above, statusOf(entry));
            // The folders above run /x/y, then /x; in "above: writable by all" the 0755 entry
            // passes at /x/y and the 0777 entry fails at /x.
            above = above.parent_path();
        }
        EXPECT_EQ(why, c.why);
    }
}

// On real folders: every folder above counts, a link is judged with its
// target's folders, and an open folder is judged as it is.
TEST(TrustRule, WalksTheFoldersAboveAPathAndALinksTarget) {
    // Builds root/shared/mine with mine at 0700, and root/link as a directory link to mine; only
    // shared's mode changes between the checks below.
    TemporaryDirectory root;
    const fs::path shared = root.path() / "shared";
    const fs::path mine = shared / "mine";
    fs::create_directories(mine);
    fs::permissions(mine, fs::perms(0700));
    const fs::path link = root.path() / "link";
    fs::create_directory_symlink(mine, link);
    // The rule is built with no arguments, unlike the cases above that give a uid and made-up
    // accounts.
    const TrustRule rule;

    // Sticky and writable by all is allowed for a folder above, so mine passes, and so does the
    // link when it is followed.
    fs::permissions(shared, fs::perms(01777));
    EXPECT_EQ(rule.distrust(mine, false), std::nullopt);
    EXPECT_EQ(rule.distrust(link, true), std::nullopt);
    // With false the link is not followed, and the link itself is the reason.
    EXPECT_EQ(rule.distrust(link, false), "will not use " + link.string() + ": it is a symbolic link");

    // Without the sticky bit, shared fails as a folder above both mine and the link's target; the
    // link's message names the link but reports shared.
    fs::permissions(shared, fs::perms(0777));
    const std::string above = ": other users can write to the folder " + shared.string() + " above it (mode 777)";
    EXPECT_EQ(rule.distrust(mine, false), "will not use " + mine.string() + above);
    EXPECT_EQ(rule.distrust(link, true), "will not use " + link.string() + above);
    // O_PATH opens the link's target without reading it; distrustOpen judges that open folder but
    // names the link in its message.
    const int fd = ::open(link.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rule.distrustOpen(fd, link), "will not use " + link.string() + above);
    ::close(fd);

    // A path that does not exist gives the system error text after the colon, rather than nullopt.
    EXPECT_EQ(rule.distrust(root.path() / "missing", false),
              "will not use " + (root.path() / "missing").string() + ": No such file or directory");
}

// A program counts only when it and its own folder are the user's or root's,
// whatever sticky bit the folder has.
TEST(TrustRule, AProgramAndItsFolderMustBeTheUsersOwn) {
    TemporaryDirectory root;
    const fs::path bin = root.path() / "bin";
    fs::create_directories(bin);
    // Only the file's modes matter here, so a one-line shell script is enough.
    const fs::path program = bin / "orviad";
    std::ofstream(program) << "#!/bin/sh\n";
    const TrustRule rule;
    struct Case {
        const char* name;
        fs::perms folderMode;
        fs::perms programMode;
        std::optional<std::string> why;
    };
    // The folder's sticky bit does not save a program: bin at 01777 is refused as "it", and its
    // mode is shown as 777, without the sticky digit.
    const Case cases[] = {
        {"private", fs::perms(0755), fs::perms(0755), std::nullopt},
        {"program writable by all", fs::perms(0755), fs::perms(0757),
         "will not use " + program.string() + ": other users can write to it (mode 757)"},
        {"folder writable by all, sticky", fs::perms(01777), fs::perms(0755),
         "will not use " + bin.string() + ": other users can write to it (mode 777)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modes are set on every pass, so no case inherits modes from the case before it.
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
    // The test writes the account files by hand and reads them through AccountDatabase::files
    // under `root`; the same names and ids as the made-up accounts, without fay.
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
    // Worked results: ana's 1000 lists only ana and is private; team 2000 is shared; cy's 1002
    // lists bo; eve's primary gid makes 1003 shared; 1005 has no group line; root's group 0 is not
    // ana's.
    const Case cases[] = {
        {1000, 1000, true}, {1000, 2000, false}, {1002, 1002, false}, {1003, 1003, false},
        {0, 0, true},       {1005, 1005, false}, {1000, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accounts.isPrivateGroup(c.gid, c.uid), c.isPrivate) << c.uid << " " << c.gid;
    // With no account files under the root, no group is private.
    EXPECT_FALSE(AccountDatabase::files(root.path() / "none").isPrivateGroup(1000, 1000));
}

// With an ACL the group bits show its mask: the named users and groups and
// the owning group write only as far as the mask lets them, and any of them
// but the user and the user's private group makes the entry not the user's.
TEST(TrustRule, JudgesAnAclsEntriesUnderItsMask) {
    // One ACL scenario. `mode` holds the owning group's own bits before the mask. `why` is only
    // the tail after "other users can write to it".
    struct Case {
        const char* name;
        gid_t owningGroup;
        mode_t mode; // the owning group's own bits, before the mask
        std::vector<Acl::Entry> named;
        std::uint16_t mask;
        std::optional<std::string> why; // after "other users can write to it "
    };
    // In "the mask takes another user's write", uid 1001 has 7 but mask 5 leaves 5, so there is no
    // write. In "other may write", 0707 under mask 5 shows 757, and the reason names no ACL entry
    // because the other bits are outside the mask.
    const Case cases[] = {
        {"another user may write", 1000, 0750, {{Acl::user, 7, 1001}}, 7, "(mode 770, its ACL lets uid 1001 write)"},
        {"another user may only read", 1000, 0750, {{Acl::user, 5, 1001}}, 5, std::nullopt},
        {"the mask takes another user's write", 1000, 0750, {{Acl::user, 7, 1001}}, 5, std::nullopt},
        {"the user named may write", 2000, 0750, {{Acl::user, 7, 1000}}, 7, std::nullopt},
        {"a shared group may write", 1000, 0750, {{Acl::group, 7, 2000}}, 7, "(mode 770, its ACL lets gid 2000 write)"},
        {"the private group named may write", 2000, 0750, {{Acl::group, 7, 1000}}, 7, std::nullopt},
        {"a shared owning group may write", 2000, 0770, {{Acl::user, 5, 1001}}, 7, "(mode 770, its ACL lets gid 2000 write)"},
        {"the private owning group may write", 1000, 0770, {{Acl::user, 5, 1001}}, 7, std::nullopt},
        {"other may write", 1000, 0707, {}, 5, "(mode 757)"},
        {"root named may write", 1000, 0750, {{Acl::user, 7, 0}}, 7, std::nullopt},
        {"the root group named may write", 1000, 0750, {{Acl::group, 7, 0}}, 7, std::nullopt},
    };
    // Every case is judged for uid 1000, whose private group is 1000 in the made-up accounts.
    const TrustRule rule(1000, madeUpAccounts());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ACL holds the owning group's real bits, while the stat mode below shows the mask in
        // their place.
        const Acl acl = aclOf(c.mode, c.named, c.mask);
        // The group bits are replaced by the mask: 0750 with mask 7 becomes 0700 | 070 = 0770, the
        // mode the reasons print.
        const mode_t shown = (c.mode & 0707) | static_cast<mode_t>(c.mask << 3);
        const auto entry = statusOf({1000, folder | shown, c.owningGroup});
        EXPECT_EQ(rule.distrustEntry("/x/y/p", entry, acl),
                  c.why ? std::optional("will not use /x/y/p: other users can write to it " + *c.why) : std::nullopt);
        // The same reasons appear in the form used for a folder above, naming /x/y.
        EXPECT_EQ(rule.distrustAbove("/x/y/p", "/x/y", entry, acl),
                  c.why ? std::optional("will not use /x/y/p: other users can write to the folder /x/y above it " + *c.why)
                        : std::nullopt);
        // With the sticky bit a folder above may be written by others.
        EXPECT_EQ(rule.distrustAbove("/x/y/p", "/x/y", statusOf({1000, folder | S_ISVTX | shown, c.owningGroup}), acl),
                  std::nullopt);
    }
}

// The kernel's form of an ACL, as the attribute holds it.
TEST(AccessControlList, ReadsOnlyTheKernelsForm) {
    using namespace std::string_literals;
    // Only the expected results are checked: a header alone gives an empty ACL, and a header plus
    // one eight-byte entry gives that entry.
    const std::string header = "\x02\0\0\0"s;
    const std::string named = "\x02\0\x07\0\xe9\x03\0\0"s; // user 1001 rwx
    EXPECT_EQ(Acl::parse(header + named), (Acl{{{Acl::user, 7, 1001}}}));
    EXPECT_EQ(Acl::parse(header), Acl{});
    // A different header, an entry one byte short, or a header cut to two bytes each give nullopt,
    // never a partial ACL.
    EXPECT_EQ(Acl::parse("\x01\0\0\0"s + named), std::nullopt);
    EXPECT_EQ(Acl::parse(header + named.substr(0, 7)), std::nullopt);
    EXPECT_EQ(Acl::parse("\x02\0"s), std::nullopt);
}

// Every folder the programs trust, given an ACL that lets another user
// write (the mode still shows 770): refused where it is used.
TEST(TrustRule, AnAclThatLetsAnotherUserWriteMakesEachTrustedFolderRefused) {
    // The test needs the setfacl tool and a file system that keeps ACLs; without either it is
    // skipped, not failed.
    if (!succeeds("command -v setfacl")) GTEST_SKIP() << "needs setfacl (package acl)";
    TemporaryDirectory root;
    // `dirs` puts the configuration, state and runtime folders under `root`, so the real home and
    // runtime folders are never touched.
    const auto dirs = OrviaPaths::UserDirs::inside(root.path());
    const fs::path bin = root.path() / "bin";
    for (const fs::path& made : {dirs.configHome / "orvia", dirs.stateHome / "orvia", dirs.runtimeDir / "orvia", bin})
        fs::create_directories(made);
    // Every folder is made 0700, so the ACL added in each case is the only thing that lets another
    // user write.
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0700));
    std::ofstream(bin / "orviad") << "#!/bin/sh\n";
    fs::permissions(bin / "orviad", fs::perms(0755));
    // The named user must differ from the effective user: it is 1001 unless the test runs as 1001,
    // and then it is 1002.
    const std::string other = ::geteuid() == 1001 ? "1002" : "1001";
    // A trial ACL on bin shows whether the file system keeps ACLs; it is removed at once so bin
    // starts without one.
    if (!succeeds("setfacl -m u:" + other + ":rwx " + (root.path() / "bin").string()))
        GTEST_SKIP() << "the file system of " << root.path() << " keeps no ACLs";
    ASSERT_TRUE(succeeds("setfacl -b " + bin.string()));

    // Returns the message of an UntrustedFolderError thrown by `use`, or nullopt when nothing is
    // thrown; any other exception passes through.
    auto thrown = [](auto use) -> std::optional<std::string> {
        try {
            use();
        } catch (const OrviaPaths::UntrustedFolderError& error) {
            return error.what();
        }
        return std::nullopt;
    };
    // Refusing the runtime folder is not an error: `from` picks some other folder, so a folder
    // other than dirs.runtimeDir is reported as "passed over".
    auto runtimeFolder = [&]() -> std::optional<std::string> {
        const auto found = OrviaPaths::UserDirs::from(dirs.environment(), root.path() / "no-run-user");
        if (found.runtimeDir == dirs.runtimeDir) return std::nullopt;
        return "passed over";
    };
    // No server listens on the socket path, so only an Untrusted error gives a reason; a failure
    // to connect counts as the folder being trusted.
    auto socketFolder = [&]() -> std::optional<std::string> {
        auto reply = UnixSocketClient::trySend("{}", (dirs.runtimeDir / "orvia/orviad.sock").string(), 1);
        if (reply || !std::holds_alternative<SocketError::Untrusted>(reply.error())) return std::nullopt;
        return std::get<SocketError::Untrusted>(reply.error()).why;
    };
    // setfacl's rwx entry sets the mask to rwx, so a 0700 folder shows mode 770.
    const std::string writable = ": other users can write to it (mode 770, its ACL lets uid " + other + " write)";
    struct Case {
        const char* name;
        fs::path folder;
        std::function<std::optional<std::string>()> why;
        std::string expected;
    };
    // The state case puts the ACL on stateHome itself, not its orvia folder; for the program, bin
    // is reported as the folder above orviad.
    const Case cases[] = {
        {"configuration", dirs.configHome / "orvia", [&] { return thrown([&] { OrviaPaths::config(dirs); }); },
         "will not use " + (dirs.configHome / "orvia").string() + writable},
        {"state", dirs.stateHome, [&] { return thrown([&] { OrviaPaths::supportDir(dirs); }); },
         "will not use " + dirs.stateHome.string() + writable},
        {"runtime", dirs.runtimeDir, runtimeFolder, "passed over"},
        {"socket's", dirs.runtimeDir / "orvia", socketFolder, "will not use " + (dirs.runtimeDir / "orvia").string() + writable},
        {"program's", bin, [&] { return TrustRule().distrustProgram(bin / "orviad"); },
         "will not use " + (bin / "orviad").string() + ": other users can write to the folder " + bin.string() +
             " above it (mode 770, its ACL lets uid " + other + " write)"},
    };
    // Each case is checked with no ACL, with one, and then has the ACL removed, so the cases stay
    // independent; a failing setfacl stops the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.why(), std::nullopt) << "before the ACL";
        ASSERT_TRUE(succeeds("setfacl -m u:" + other + ":rwx " + c.folder.string()));
        EXPECT_EQ(c.why(), c.expected);
        ASSERT_TRUE(succeeds("setfacl -b " + c.folder.string()));
    }
}

// A chain of links is followed link by link: the folder holding each link,
// and every folder above it, must be the user's too.
TEST(TrustRule, EveryFolderHoldingALinkOnTheWayIsJudged) {
    TemporaryDirectory root;
    // Three folders at 0755; only shared's mode changes between the cases.
    const fs::path bin = root.path() / "bin", shared = root.path() / "shared", real = root.path() / "real";
    for (const fs::path& made : {bin, shared, real}) {
        fs::create_directories(made);
        fs::permissions(made, fs::perms(0755));
    }
    std::ofstream(real / "prog") << "#!/bin/sh\n";
    fs::permissions(real / "prog", fs::perms(0755));
    // The chain runs bin/prog to ../shared/link, read from bin, and then to real/prog; the middle
    // link sits in shared.
    fs::create_symlink("../shared/link", bin / "prog");
    fs::create_symlink(real / "prog", shared / "link");
    // A link to itself, so following it never ends.
    fs::create_symlink("loop", shared / "loop");
    // Shared is named even though the path is in bin and the program is in real, because shared
    // holds a link on the way.
    const std::string above = ": other users can write to the folder " + shared.string() + " above it (mode 777)";
    struct Case {
        fs::perms sharedMode;
        fs::path path;
        std::optional<std::string> why;
    };
    // A sticky shared passes here, although a sticky folder holding the program itself is refused
    // in the program test above; the loop gives the system error for too many links.
    const Case cases[] = {
        {fs::perms(0755), bin / "prog", std::nullopt},
        {fs::perms(01777), bin / "prog", std::nullopt},
        {fs::perms(0777), bin / "prog", "will not use " + (bin / "prog").string() + above},
        {fs::perms(0755), shared / "loop", "will not use " + (shared / "loop").string() + ": Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        // The trace prints the mode as a decimal integer, so 0777 shows as 511.
        SCOPED_TRACE(c.path.string() + " " + std::to_string(static_cast<int>(c.sharedMode)));
        fs::permissions(shared, c.sharedMode);
        // Following links with distrust and judging the program give the same reason for every
        // case.
        EXPECT_EQ(TrustRule().distrust(c.path, true), c.why);
        EXPECT_EQ(TrustRule().distrustProgram(c.path), c.why);
    }
}

// In a user namespace every uid outside its map, root's included, shows as
// the overflow uid: a folder above owned by it counts as root's when no one
// can write it, and only there.
TEST(TrustRule, InAUserNamespaceAFolderAboveOfTheOverflowUidCountsAsRootsWhenNoOneCanWriteIt) {
    // The uid that every uid outside the namespace's map shows as, here root's too.
    constexpr uid_t overflow = 65534;
    struct Case {
        const char* name;
        bool inNamespace;
        Entry entry;
        Entry above;
        std::optional<std::string> why;
    };
    const std::string p = "will not use /x/y/p";
    // Only a read-only folder above passes inside the namespace; sticky 01777 or group-writable
    // 0775 does not, nor does the overflow uid outside a namespace or on the entry itself.
    const Case cases[] = {
        {"read-only above", true, {1000, folder | 0700, 1000}, {overflow, folder | 0755, overflow}, std::nullopt},
        {"outside a namespace", false, {1000, folder | 0700, 1000}, {overflow, folder | 0755, overflow},
         p + ": the folder /x/y above it belongs to another user (uid 65534)"},
        {"sticky and writable by all above", true, {1000, folder | 0700, 1000}, {overflow, folder | 01777, overflow},
         p + ": the folder /x/y above it belongs to another user (uid 65534)"},
        {"group-writable above", true, {1000, folder | 0700, 1000}, {overflow, folder | 0775, overflow},
         p + ": the folder /x/y above it belongs to another user (uid 65534)"},
        {"the folder itself", true, {overflow, folder | 0755, overflow}, {0, folder | 0755, 0},
         p + ": it belongs to another user (uid 65534)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument reports the overflow uid when the rule runs inside a namespace, and
        // nullopt outside one.
        const TrustRule rule(1000, madeUpAccounts(),
                             [&] { return c.inNamespace ? std::optional<uid_t>(overflow) : std::nullopt; });
        auto why = rule.distrustEntry("/x/y/p", statusOf(c.entry));
        // The folder above is judged only when the entry itself passed.
        if (!why) why = rule.distrustAbove("/x/y/p", "/x/y", statusOf(c.above));
        EXPECT_EQ(why, c.why);
    }
}

// A group is private only when every account file says so: each group line
// of its id, each user's primary group, and /etc/gshadow where it can be read.
TEST(AccountDatabase, AGroupIsPrivateOnlyByEveryLineOfEveryAccountFile) {
    // One set of account files for ana (1000); gshadow nullopt means the file is not written.
    struct Case {
        const char* name;
        std::string group;
        std::optional<std::string> gshadow; // none: no such file
        bool isPrivate;
    };
    // A group is refused when any line of its gid adds a member or a password: a second line of
    // gid 1000, or bo as member or administrator in gshadow. An empty, "*" or "!"-prefixed
    // password counts as none; a line for another group, such as team's, does not matter.
    const Case cases[] = {
        {"one line of its own", "ana:x:1000:\n", std::nullopt, true},
        {"listing the user", "ana:x:1000:ana\n", "ana:!::ana\n", true},
        {"two lines share the id", "ana:x:1000:\nteam:x:1000:\n", std::nullopt, false},
        {"a member on the second line", "ana:x:1000:\nana:x:1000:bo\n", std::nullopt, false},
        {"a member in gshadow", "ana:x:1000:\n", "ana:!::bo\n", false},
        {"an administrator in gshadow", "ana:x:1000:\n", "ana:!:bo:\n", false},
        {"gshadow lists another group's member", "ana:x:1000:\n", "team:!::bo\nana:!::\n", true},
        {"no line of its id", "bo:x:1001:\n", std::nullopt, false},
        {"a password in gshadow", "ana:x:1000:\n", "ana:$6$salt$hash::\n", false},
        {"a locked password in gshadow", "ana:x:1000:\n", "ana:!$6$salt$hash::\n", true},
        {"no password in gshadow", "ana:x:1000:\n", "ana:::\n", true},
        {"a star in gshadow", "ana:x:1000:\n", "ana:*::\n", true},
        {"a password in group", "ana:$6$salt$hash:1000:\n", std::nullopt, false},
        {"a locked password in group", "ana:!:1000:\n", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each case, so no gshadow from an earlier case remains.
        TemporaryDirectory root;
        fs::create_directories(root.path() / "etc");
        // Bo's primary group is 1001, so no other user has 1000 as a primary group.
        std::ofstream(root.path() / "etc/passwd") << "ana:x:1000:1000::/home/ana:/bin/sh\nbo:x:1001:1001::/home/bo:/bin/sh\n";
        std::ofstream(root.path() / "etc/group") << c.group;
        if (c.gshadow) std::ofstream(root.path() / "etc/gshadow") << *c.gshadow;
        EXPECT_EQ(AccountDatabase::files(root.path()).isPrivateGroup(1000, 1000), c.isPrivate);
    }
}

// Only root reads /etc/gshadow on most systems: a user who cannot goes by
// the other two files, and root by all three.
TEST(AccountDatabase, AnUnreadableGshadowIsLeftOut) {
    TemporaryDirectory root;
    fs::create_directories(root.path() / "etc");
    std::ofstream(root.path() / "etc/passwd") << "ana:x:1000:1000::/home/ana:/bin/sh\n";
    std::ofstream(root.path() / "etc/group") << "ana:x:1000:\n";
    std::ofstream(root.path() / "etc/gshadow") << "ana:!::bo\n";
    // With no permission bits, only root can read gshadow, and its line adds bo to ana's group.
    fs::permissions(root.path() / "etc/gshadow", fs::perms::none);
    // A user who cannot read gshadow sees ana's group as private; root reads the member bo and
    // sees it as shared.
    EXPECT_EQ(AccountDatabase::files(root.path()).isPrivateGroup(1000, 1000), ::geteuid() != 0);
}
