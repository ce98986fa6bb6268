#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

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

TEST(OrviaPaths, PerUserLocations) {
    TemporaryDirectory home;
    const fs::path h = home.path();
    struct Case {
        const char* name;
        std::function<fs::path()> member;
        fs::path expected;
    };
    const Case cases[] = {
        {"supportDir", [&] { return OrviaPaths::supportDir(h); }, h / "Library/Application Support/Orvia"},
        {"config", [&] { return OrviaPaths::config(h); }, h / "Library/Application Support/Orvia/config.json"},
        {"state", [&] { return OrviaPaths::state(h); }, h / "Library/Application Support/Orvia/state.json"},
        {"journal", [&] { return OrviaPaths::journal(h); }, h / "Library/Application Support/Orvia/journal.jsonl"},
        {"daemonSocket", [&] { return fs::path(OrviaPaths::daemonSocket(h)); },
         h / "Library/Application Support/Orvia/orviad.sock"},
        {"resumeScripts", [&] { return OrviaPaths::resumeScripts(h); }, h / "Library/Application Support/Orvia/resume"},
        {"logsDir", [&] { return OrviaPaths::logsDir(h); }, h / "Library/Logs/Orvia"},
        {"launchAgentPlist", [&] { return OrviaPaths::launchAgentPlist(h); },
         h / "Library/LaunchAgents/com.orvia.daemon.plist"},
        {"installDir", [&] { return OrviaPaths::installDir(h); }, h / ".orvia/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.member(), c.expected);
    }
    // Only the two directories are made by their accessors.
    EXPECT_TRUE(fs::is_directory(h / "Library/Application Support/Orvia"));
    EXPECT_TRUE(fs::is_directory(h / "Library/Logs/Orvia"));
    EXPECT_FALSE(fs::exists(h / "Library/Application Support/Orvia/resume"));
    EXPECT_FALSE(fs::exists(h / ".orvia"));
    EXPECT_FALSE(fs::exists(h / "Library/LaunchAgents"));
}

TEST(OrviaPaths, FixedLocations) {
    struct Case {
        std::string_view value;
        const char* expected;
    };
    const Case cases[] = {
        {OrviaPaths::daemonLabel, "com.orvia.daemon"},
        {OrviaPaths::helperLabel, "com.orvia.helper"},
        {OrviaPaths::helperSocket, "/var/run/com.orvia.helper.sock"},
        {OrviaPaths::helperBinary, "/Library/PrivilegedHelperTools/com.orvia.helper"},
        {OrviaPaths::helperPlist, "/Library/LaunchDaemons/com.orvia.helper.plist"},
        {OrviaPaths::helperStateDir, "/Library/Application Support/Orvia"},
        {OrviaVersion::current, "0.5.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected);
}

TEST(OrviaPaths, SupportDirIsPrivateWhateverTheUmask) {
    TemporaryDirectory home;
    ScopedUmask mask(0277); // mkdir alone would give 0500
    OrviaPaths::config(home.path());
    for (const char* created : {"Library", "Library/Application Support", "Library/Application Support/Orvia"}) {
        SCOPED_TRACE(created);
        EXPECT_EQ(permissionBits(home.path() / created), 0700u);
    }
}

TEST(OrviaPaths, ExistingSupportDirKeepsItsPermissions) {
    TemporaryDirectory home;
    const fs::path support = home.path() / "Library/Application Support/Orvia";
    fs::create_directories(support);
    fs::permissions(support, fs::perms(0755));
    EXPECT_EQ(OrviaPaths::journal(home.path()), support / "journal.jsonl");
    EXPECT_EQ(permissionBits(support), 0755u);
}

TEST(OrviaPaths, LocationsWhenDirectoriesCannotBeMade) {
    TemporaryDirectory directory;
    const fs::path home = directory.path() / "not-a-directory";
    std::ofstream(home) << "a file where the home folder should be";
    EXPECT_EQ(OrviaPaths::config(home), home / "Library/Application Support/Orvia/config.json");
    EXPECT_EQ(OrviaPaths::logsDir(home), home / "Library/Logs/Orvia");
}

TEST(OrviaPaths, HomeFromEnvironmentThenPasswd) {
    TemporaryDirectory home;
    {
        ScopedEnvironment set("HOME", home.path().c_str());
        EXPECT_EQ(OrviaPaths::home(), home.path());
        EXPECT_EQ(OrviaPaths::config(), home.path() / "Library/Application Support/Orvia/config.json");
        EXPECT_TRUE(fs::is_directory(home.path() / "Library/Application Support/Orvia"));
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
    const fs::path contents = root.path() / "Orvia.app/Contents";
    const fs::path executableDir = contents / "MacOS";
    const fs::path resources = contents / "Resources/bin";
    const fs::path helpers = contents / "Helpers";
    const fs::path installDir = root.path() / "home/.orvia/bin";
    fs::create_directories(executableDir);

    makeExecutable(installDir / "installed-and-shipped");
    makeExecutable(resources / "installed-and-shipped");
    makeExecutable(executableDir / "everywhere");
    makeExecutable(installDir / "everywhere");
    makeExecutable(resources / "everywhere");
    makeExecutable(resources / "shipped");
    makeExecutable(helpers / "helper-only");
    makeExecutable(executableDir / "not-executable", false);
    makeExecutable(installDir / "not-executable");
    fs::create_directories(executableDir / "a-directory");
    makeExecutable(helpers / "a-directory");

    struct Case {
        const char* name;
        fs::path expected;
    };
    const Case cases[] = {
        {"installed-and-shipped", installDir / "installed-and-shipped"},
        {"everywhere", executableDir / "everywhere"},
        {"shipped", resources / "shipped"}, // the ".." is gone
        {"helper-only", helpers / "helper-only"},
        {"not-executable", installDir / "not-executable"},
        {"a-directory", helpers / "a-directory"},
        {"nowhere", executableDir / "nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrviaPaths::sibling(c.name, executableDir, installDir), c.expected);
    }
}
