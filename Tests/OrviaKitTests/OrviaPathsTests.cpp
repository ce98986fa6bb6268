#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/OrviaVersion.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

using namespace orvia;
using orvia::testing::permissionBits;
using orvia::testing::ScopedEnvironment;
using orvia::testing::ScopedUmask;
using orvia::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

void makeExecutable(const fs::path& path, bool executable = true) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
}

} // namespace

// Each member hangs off its own base folder, so the folders are told apart.
TEST(OrviaPaths, PerUserLocations) {
    TemporaryDirectory home;
    const fs::path h = home.path();
    const OrviaPaths::UserDirs dirs{h, h / "config", h / "state", h / "runtime"};
    struct Case {
        const char* name;
        std::function<fs::path()> member;
        fs::path expected;
    };
    const Case cases[] = {
        {"supportDir", [&] { return OrviaPaths::supportDir(dirs); }, h / "state/orvia"},
        {"config", [&] { return OrviaPaths::config(dirs); }, h / "config/orvia/config.json"},
        {"state", [&] { return OrviaPaths::state(dirs); }, h / "state/orvia/state.json"},
        {"journal", [&] { return OrviaPaths::journal(dirs); }, h / "state/orvia/journal.jsonl"},
        {"daemonSocket", [&] { return fs::path(OrviaPaths::daemonSocket(dirs)); }, h / "runtime/orvia/orviad.sock"},
        {"resumeScripts", [&] { return OrviaPaths::resumeScripts(dirs); }, h / "state/orvia/resume"},
        {"logsDir", [&] { return OrviaPaths::logsDir(dirs); }, h / "state/orvia"},
        {"daemonUnitFile", [&] { return OrviaPaths::daemonUnitFile(dirs); }, h / "config/systemd/user/orviad.service"},
        {"installDir", [&] { return OrviaPaths::installDir(dirs); }, h / ".orvia/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.member(), c.expected);
    }
    // Only the three folders are made by their accessors.
    EXPECT_TRUE(fs::is_directory(h / "state/orvia"));
    EXPECT_TRUE(fs::is_directory(h / "config/orvia"));
    EXPECT_TRUE(fs::is_directory(h / "runtime/orvia"));
    EXPECT_FALSE(fs::exists(h / "state/orvia/resume"));
    EXPECT_FALSE(fs::exists(h / ".orvia"));
    EXPECT_FALSE(fs::exists(h / "config/systemd"));
    EXPECT_FALSE(fs::exists(h / "Library"));
}

TEST(OrviaPaths, SocketWithoutARuntimeFolderLiesWithTheSupportFiles) {
    TemporaryDirectory home;
    const fs::path h = home.path();
    const OrviaPaths::UserDirs dirs{h, h / ".config", h / ".local/state", {}};
    EXPECT_EQ(OrviaPaths::daemonSocket(dirs), (h / ".local/state/orvia/orviad.sock").string());
    EXPECT_EQ(permissionBits(h / ".local/state/orvia"), 0700u);
}

TEST(OrviaPaths, ClientsSocketPathCreatesNothing) {
    TemporaryDirectory home;
    const fs::path h = home.path();
    const OrviaPaths::UserDirs cases[] = {
        OrviaPaths::UserDirs::inside(h),
        {h, h / ".config", h / ".local/state", {}},
    };
    for (const auto& dirs : cases) {
        SCOPED_TRACE(dirs.runtimeDir.string());
        const std::string path = OrviaPaths::daemonSocketPath(dirs);
        EXPECT_TRUE(fs::is_empty(h));
        EXPECT_EQ(path, OrviaPaths::daemonSocket(dirs));
        fs::remove_all(h / ".run");
        fs::remove_all(h / ".local");
    }
}

TEST(OrviaPaths, FixedLocations) {
    struct Case {
        std::string_view value;
        const char* expected;
    };
    const Case cases[] = {
        {OrviaPaths::daemonLabel, "com.orvia.daemon"},
        {OrviaPaths::helperLabel, "com.orvia.helper"},
        {OrviaPaths::helperSocket, "/run/orvia-helper.sock"},
        {OrviaPaths::helperBinary, "/usr/local/libexec/orvia/orvia-helper"},
        {OrviaPaths::helperUnitFile, "/etc/systemd/system/orvia-helper.service"},
        {OrviaPaths::helperStateDir, "/var/lib/orvia"},
        {OrviaVersion::current, "0.5.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected);
}

TEST(OrviaPaths, FoldersAreCreatedPrivateWhateverTheUmask) {
    TemporaryDirectory home;
    const auto dirs = OrviaPaths::UserDirs::inside(home.path());
    ScopedUmask mask(0277); // mkdir alone would give 0500
    OrviaPaths::journal(dirs);
    OrviaPaths::config(dirs);
    OrviaPaths::daemonSocket(dirs);
    for (const char* created : {".local", ".local/state", ".local/state/orvia", ".config", ".config/orvia", ".run", ".run/orvia"}) {
        SCOPED_TRACE(created);
        EXPECT_EQ(permissionBits(home.path() / created), 0700u);
    }
}

TEST(OrviaPaths, ExistingSupportDirKeepsItsPermissions) {
    TemporaryDirectory home;
    const fs::path support = home.path() / ".local/state/orvia";
    fs::create_directories(support);
    fs::permissions(support, fs::perms(0755));
    EXPECT_EQ(OrviaPaths::journal(OrviaPaths::UserDirs::inside(home.path())), support / "journal.jsonl");
    EXPECT_EQ(permissionBits(support), 0755u);
}

TEST(OrviaPaths, LocationsWhenDirectoriesCannotBeMade) {
    TemporaryDirectory directory;
    const fs::path home = directory.path() / "not-a-directory";
    std::ofstream(home) << "a file where the home folder should be";
    const auto dirs = OrviaPaths::UserDirs::inside(home);
    EXPECT_EQ(OrviaPaths::config(dirs), home / ".config/orvia/config.json");
    EXPECT_EQ(OrviaPaths::logsDir(dirs), home / ".local/state/orvia");
    EXPECT_EQ(OrviaPaths::daemonSocket(dirs), (home / ".run/orvia/orviad.sock").string());
}

TEST(OrviaPaths, UserDirsFromTheEnvironment) {
    TemporaryDirectory root;
    const fs::path runUser = root.path() / "run/user";
    const fs::path own = runUser / std::to_string(::getuid());
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const fs::path passwdHome = entry->pw_dir;

    using Environment = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Environment environment;
        std::function<void()> prepare; // the fake /run/user
        OrviaPaths::UserDirs expected;
        const char* needsRoot = nullptr;
    };
    const Case cases[] = {
        {"every variable", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}, {"XDG_RUNTIME_DIR", "/r"}},
         [&] { fs::create_directories(own); }, {"/h", "/c", "/s", "/r"}},
        {"defaults; own runtime folder", {{"HOME", "/h"}}, [&] { fs::create_directories(own); },
         {"/h", "/h/.config", "/h/.local/state", own}},
        {"empty and relative values are ignored",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "./run"}},
         [&] { fs::create_directories(own); }, {"/h", "/h/.config", "/h/.local/state", own}},
        {"no runtime folder", {{"HOME", "/h"}}, [] {}, {"/h", "/h/.config", "/h/.local/state", {}}},
        {"runtime folder of another user", {{"HOME", "/h"}},
         [&] {
             fs::create_directories(own);
             ASSERT_EQ(::chown(own.c_str(), ::getuid() + 1, ::getgid()), 0);
         },
         {"/h", "/h/.config", "/h/.local/state", {}},
         "chown to another user"},
        {"runtime folder that is a link", {{"HOME", "/h"}},
         [&] {
             fs::create_directories(root.path() / "elsewhere");
             fs::create_directories(runUser);
             fs::create_directory_symlink(root.path() / "elsewhere", own);
         },
         {"/h", "/h/.config", "/h/.local/state", {}}},
        {"no HOME", {}, [] {}, {passwdHome, passwdHome / ".config", passwdHome / ".local/state", {}}},
        {"empty HOME", {{"HOME", ""}}, [] {}, {passwdHome, passwdHome / ".config", passwdHome / ".local/state", {}}},
    };
    std::string skipped;
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            skipped += (skipped.empty() ? "" : "; ") + std::string(c.needsRoot) + " (" + c.name + ")";
            continue;
        }
        SCOPED_TRACE(c.name);
        fs::remove_all(root.path() / "run");
        c.prepare();
        EXPECT_EQ(OrviaPaths::UserDirs::from(c.environment, runUser), c.expected);
    }
    if (!skipped.empty()) GTEST_SKIP() << "needs root: " << skipped;
}

// A program started with a temporary home's environment finds exactly the
// folders inside that home.
TEST(OrviaPaths, AHomesEnvironmentLeadsBackToItsFolders) {
    TemporaryDirectory home;
    const auto dirs = OrviaPaths::UserDirs::inside(home.path());
    EXPECT_EQ(OrviaPaths::UserDirs::from(dirs.environment(), "/nonexistent"), dirs);
}

// A program started with these variables must not inherit a runtime folder
// that was passed over.
TEST(OrviaPaths, AnEnvironmentWithoutARuntimeFolderSetsItsVariableEmpty) {
    TemporaryDirectory root;
    const fs::path shared = root.path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(0777));
    const auto dirs = OrviaPaths::UserDirs::from({{"HOME", (root.path() / "home").string()}, {"XDG_RUNTIME_DIR", shared.string()}},
                                                 root.path() / "no-run-user");
    EXPECT_EQ(dirs.runtimeDir, fs::path());
    EXPECT_EQ(dirs.environment().at("XDG_RUNTIME_DIR"), "");
}

TEST(OrviaPaths, CurrentFoldersComeFromThisProcess) {
    TemporaryDirectory home;
    const auto dirs = OrviaPaths::UserDirs::inside(home.path());
    {
        std::vector<std::unique_ptr<ScopedEnvironment>> set;
        for (const auto& [name, value] : dirs.environment())
            set.push_back(std::make_unique<ScopedEnvironment>(name.c_str(), value.c_str()));
        EXPECT_EQ(OrviaPaths::home(), home.path());
        EXPECT_EQ(OrviaPaths::UserDirs::current(), dirs);
        EXPECT_EQ(OrviaPaths::config(), home.path() / ".config/orvia/config.json");
        EXPECT_TRUE(fs::is_directory(home.path() / ".config/orvia"));
    }
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    for (const char* missing : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(missing ? "empty" : "unset");
        ScopedEnvironment unset("HOME", missing);
        EXPECT_EQ(OrviaPaths::home(), fs::path(entry->pw_dir));
    }
}

TEST(OrviaPaths, ExecutableDirHoldsTheRunningProgram) {
    EXPECT_TRUE(fs::is_regular_file(OrviaPaths::executableDir() / "OrviaKitTests"));
}

TEST(OrviaPaths, Sibling) {
    TemporaryDirectory root;
    const fs::path prefix = root.path() / "opt";
    const fs::path executableDir = prefix / "bin";
    const fs::path libexec = prefix / "libexec/orvia";
    const fs::path installDir = root.path() / "home/.orvia/bin";
    fs::create_directories(executableDir);

    makeExecutable(executableDir / "everywhere");
    makeExecutable(installDir / "everywhere");
    makeExecutable(libexec / "everywhere");
    makeExecutable(installDir / "installed-and-shipped");
    makeExecutable(libexec / "installed-and-shipped");
    makeExecutable(libexec / "libexec-only");
    // Another platform's layouts are not looked at.
    makeExecutable(prefix / "Resources/bin/resources-only");
    makeExecutable(prefix / "Helpers/helpers-only");
    makeExecutable(executableDir / "not-executable", false);
    makeExecutable(installDir / "not-executable");
    fs::create_directories(executableDir / "a-directory");
    makeExecutable(libexec / "a-directory");
    makeExecutable(executableDir / "writable-by-others");
    fs::permissions(executableDir / "writable-by-others", fs::perms(0757));
    makeExecutable(installDir / "writable-by-others");
    makeExecutable(executableDir / "refused-only");
    fs::permissions(executableDir / "refused-only", fs::perms(0757));

    struct Case {
        const char* name;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"everywhere", executableDir / "everywhere"},
        {"installed-and-shipped", installDir / "installed-and-shipped"},
        {"libexec-only", libexec / "libexec-only"}, // the ".." is gone
        {"resources-only", std::nullopt},
        {"helpers-only", std::nullopt},
        {"not-executable", installDir / "not-executable"},
        {"a-directory", libexec / "a-directory"},
        {"writable-by-others", installDir / "writable-by-others"},
        {"refused-only", std::nullopt}, // never the refused candidate
        {"nowhere", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrviaPaths::findSibling(c.name, executableDir, installDir).program, c.expected);
        EXPECT_EQ(OrviaPaths::sibling(c.name, executableDir, installDir), c.expected);
    }
    // A candidate that fails the trust rule is named with why.
    const fs::path planted = executableDir / "writable-by-others";
    EXPECT_EQ(OrviaPaths::findSibling("writable-by-others", executableDir, installDir).skipped,
              std::vector<std::string>{"passed over " + planted.string() + ": will not use " + planted.string() +
                                       ": other users can write to it (mode 757)"});
    // One that is there but cannot run is named too, with what mends it.
    const fs::path unrunnable = executableDir / "not-executable";
    EXPECT_EQ(OrviaPaths::findSibling("not-executable", executableDir, installDir).skipped,
              std::vector<std::string>{"passed over " + unrunnable.string() + ": it is not executable; run `chmod +x " +
                                       unrunnable.string() + "`"});
}

// A runtime folder another user could change is passed over as if unset; the
// service's socket there could be replaced by theirs.
TEST(OrviaPaths, OnlyTheUsersOwnRuntimeFolderIsUsed) {
    TemporaryDirectory root;
    const fs::path run = root.path() / "run";
    struct Case {
        const char* name;
        std::function<void()> prepare; // after run/orvia is made 0700
        bool used;
    };
    const Case cases[] = {
        {"private", [] {}, true},
        {"not made yet", [&] { fs::remove_all(run); }, true},
        {"others can write it", [&] { fs::permissions(run, fs::perms(0777)); }, false},
        {"others and its group can write it", [&] { fs::permissions(run, fs::perms(0772)); }, false},
        {"others can write its orvia folder", [&] { fs::permissions(run / "orvia", fs::perms(0703)); }, false},
        {"a link to a private folder",
         [&] {
             fs::rename(run, root.path() / "real");
             fs::create_directory_symlink(root.path() / "real", run);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(run);
        fs::remove_all(root.path() / "real");
        fs::create_directories(run / "orvia");
        fs::permissions(run, fs::perms(0700));
        fs::permissions(run / "orvia", fs::perms(0700));
        c.prepare();
        const auto dirs = OrviaPaths::UserDirs::from({{"HOME", "/h"}, {"XDG_RUNTIME_DIR", run.string()}}, root.path() / "none");
        EXPECT_EQ(dirs.runtimeDir, c.used ? run : fs::path());
    }
}

// Settings, the bot token and the service's records are kept only in the
// user's own folders; anything else is refused with the reason.
TEST(OrviaPaths, ConfigurationAndStateFoldersOthersCanChangeAreRefused) {
    struct Case {
        const char* name;
        const char* folder; // inside the home
        fs::perms mode;
        std::function<fs::path(const OrviaPaths::UserDirs&)> member;
    };
    const Case cases[] = {
        {"configuration folder", ".config", fs::perms(0777), [](const auto& dirs) { return OrviaPaths::config(dirs); }},
        {"its orvia folder", ".config/orvia", fs::perms(0772), [](const auto& dirs) { return OrviaPaths::config(dirs); }},
        {"state folder", ".local/state", fs::perms(0757), [](const auto& dirs) { return OrviaPaths::journal(dirs); }},
        {"its orvia folder", ".local/state/orvia", fs::perms(0722),
         [](const auto& dirs) { return OrviaPaths::daemonSocket(OrviaPaths::UserDirs{dirs.home, dirs.configHome, dirs.stateHome, {}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory home;
        const auto dirs = OrviaPaths::UserDirs::inside(home.path());
        const fs::path folder = home.path() / c.folder;
        fs::create_directories(folder);
        fs::permissions(folder, c.mode);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(c.mode));
        try {
            c.member(dirs);
            ADD_FAILURE() << "used";
        } catch (const OrviaPaths::UntrustedFolderError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "will not use " + folder.string() + ": other users can write to it (mode " + mode + ")");
        }
        // No orvia folder is made in a folder that is refused.
        if (folder.filename() != "orvia") {
            EXPECT_FALSE(fs::exists(folder / "orvia"));
        }
        // Made private, it is used.
        fs::permissions(folder, fs::perms(0700));
        EXPECT_NO_THROW(c.member(dirs));
    }
}

TEST(OrviaPaths, AFolderOfAnotherOwnerIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: gives a folder to another owner (chown)";
    TemporaryDirectory home;
    const auto dirs = OrviaPaths::UserDirs::inside(home.path());
    fs::create_directories(dirs.stateHome / "orvia");
    fs::permissions(dirs.stateHome / "orvia", fs::perms(0700));
    ASSERT_EQ(::chown((dirs.stateHome / "orvia").c_str(), 65534, 65534), 0);
    try {
        OrviaPaths::supportDir(dirs);
        ADD_FAILURE() << "used";
    } catch (const OrviaPaths::UntrustedFolderError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "will not use " + (dirs.stateHome / "orvia").string() + ": it belongs to another user (uid 65534)");
    }
    EXPECT_EQ(OrviaPaths::distrust(dirs.home, true), std::nullopt);
}
