/*
 * Checks the apt configuration helpers. setsKey decides whether a text sets a key: it ignores
 * case, takes quoted or unquoted values and nested braces, and counts a #clear of the key or of a
 * scope above it. Comments, text inside strings, other scopes and longer names do not count.
 * inReadingOrder lists the drop-in folder's accepted files in order, then the main file if it
 * exists.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "OrviaHelper/AptConfigFiles.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

namespace orvia::testing {
namespace {

constexpr std::string_view key = "APT::Periodic::Unattended-Upgrade";

TEST(AptConfigFilesTest, TellsWhetherATextSetsTheKeyAsAptReadsIt) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"APT::Periodic::Unattended-Upgrade \"1\";", true},
        {"apt::periodic::unattended-upgrade \"1\";", true},
        {"APT::Periodic::Unattended-Upgrade 1;", true},
        {"\"APT::Periodic::Unattended-Upgrade\" \"1\";", true},
        {"APT { Periodic { Unattended-Upgrade \"1\"; }; };", true},
        {"APT::Periodic {\n  Update-Package-Lists \"1\";\n  Unattended-Upgrade \"1\";\n};", true},
        {"APT { Periodic { Unattended-Upgrade \"1\" } }", true},
        {"#clear APT::Periodic;", true},
        {"#clear APT::Periodic::Unattended-Upgrade;", true},
        {"", false},
        {"APT::Periodic::Update-Package-Lists \"1\";", false},
        {"APT::Periodic::Unattended-Upgrade-Extra \"1\";", false},
        {"APT::Periodic::Unattended-Upgrade;", false},
        {"APT::Periodic::Unattended-Upgrade\"1\";", false},
        {"Unattended-Upgrade::Mail \"root\";", false},
        {"Unattended-Upgrade { Mail \"root\"; };", false},
        {"APT { Other { Unattended-Upgrade \"1\"; }; };", false},
        {"APT { Periodic { }; }; Unattended-Upgrade \"1\";", false},
        {"// APT::Periodic::Unattended-Upgrade \"1\";", false},
        {"# APT::Periodic::Unattended-Upgrade \"1\";", false},
        {"/* APT::Periodic::Unattended-Upgrade \"1\"; */", false},
        {"/* a\nAPT::Periodic::Unattended-Upgrade \"1\";\n*/ X \"y\";", false},
        {"X \"a;APT::Periodic::Unattended-Upgrade 1\";", false},
        {"#clear APT::Periodic::Unattended;", false},
        {"#include /etc/apt/other.conf;", false},
    };
    // Among the refusals: a key with no value, a value written against the key with no space, and
    // a #clear of a name that is only the start of a scope's name. An #include is not followed.
    for (const auto& [text, sets] : cases) EXPECT_EQ(AptConfigFiles::setsKey(text, key), sets) << text;
}

TEST(AptConfigFilesTest, ListsTheFilesInAptsOrderWithTheMainFileLast) {
    TemporaryDirectory directory;
    const auto parts = directory.path() / "apt.conf.d";
    const auto main = directory.path() / "apt.conf";
    // Left out are a folder named like a config file, the hidden name, names ending in a tilde, a
    // dot or a dpkg suffix, a name with a space, the .list file and the dangling link.
    std::filesystem::create_directories(parts / "folder.conf");
    for (const auto& name : {"zz-last", "local", "Zebra", "20auto", "a.conf", "b.list", "c~", ".hidden", "d.", "e f",
                             "x.dpkg-dist", "7:colon_under-dash"})
        std::ofstream(parts / name) << "\n";
    std::filesystem::create_symlink(parts / "local", parts / "linked");
    std::filesystem::create_symlink(parts / "missing", parts / "dangling");

    const auto paths = [&](std::vector<std::string> names, bool withMain) {
        std::vector<std::filesystem::path> paths;
        for (const auto& name : names) paths.push_back(parts / name);
        if (withMain) paths.push_back(main);
        return paths;
    };
    // The expected order is plain byte order, so digits come before uppercase and uppercase before
    // lowercase. A link to a file is accepted under its own name.
    const std::vector<std::string> accepted{"20auto", "7:colon_under-dash", "Zebra", "a.conf", "linked", "local", "zz-last"};
    EXPECT_EQ(AptConfigFiles::inReadingOrder(parts, main), paths(accepted, false));
    std::ofstream(main) << "\n";
    // The main file is added only once it exists, and a missing drop-in folder yields the main
    // file alone.
    EXPECT_EQ(AptConfigFiles::inReadingOrder(parts, main), paths(accepted, true));
    EXPECT_EQ(AptConfigFiles::inReadingOrder(directory.path() / "none", main), paths({}, true));
}

} // namespace
} // namespace orvia::testing
