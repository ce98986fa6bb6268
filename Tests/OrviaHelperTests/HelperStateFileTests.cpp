#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "OrviaFiles/FileText.hpp"
#include "OrviaHelper/HelperStateFile.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

namespace orvia::testing {
namespace {

const HelperState saved{"1"};

TEST(HelperStateFileTest, CreatesAMissingFolderAndWritesTheFileWhole) {
    TemporaryDirectory directory;
    ScopedUmask umask(077);
    HelperStateFile file(directory.path() / "lib" / "orvia");
    EXPECT_EQ(file.load(), HelperState{});

    file.save(saved);
    EXPECT_EQ(permissionBits(directory.path() / "lib" / "orvia"), 0755u & ~077u);
    EXPECT_EQ(permissionBits(file.path()), 0644u);
    EXPECT_EQ(file.load(), saved);
    file.save(HelperState{});
    EXPECT_EQ(FileText::read(file.path()), "{}");
    // Nothing but the state file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.path().parent_path()), {}), 1);
}

TEST(HelperStateFileTest, RefusesAFolderOthersCouldTamperWith) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path& folder, const std::filesystem::path& elsewhere)> prepare;
        std::string reason;
        const char* needsRoot = nullptr;
    };
    const std::vector<Case> cases{
        {"writable by all", [](auto& folder, auto&) { ::chmod(folder.c_str(), 0777); }, "others may write to it"},
        {"writable by its group", [](auto& folder, auto&) { ::chmod(folder.c_str(), 0775); }, "others may write to it"},
        {"another user's", [](auto& folder, auto&) { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); },
         "it belongs to another user", "chown to another user"},
        {"a link to a folder",
         [](auto& folder, auto& elsewhere) {
             std::filesystem::remove_all(folder);
             std::filesystem::create_directory_symlink(elsewhere, folder);
         },
         "it is not a folder"},
    };
    std::string skipped;
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            skipped += (skipped.empty() ? "" : "; ") + std::string(c.needsRoot) + " (" + c.name + ")";
            continue;
        }
        TemporaryDirectory directory;
        const auto folder = directory.path() / "orvia";
        const auto elsewhere = directory.path() / "elsewhere";
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(elsewhere);
        ::chmod(folder.c_str(), 0755);
        std::ofstream(folder / "helper-state.json") << R"({"originalAutoInstall":"1"})";
        std::ofstream(elsewhere / "helper-state.json") << R"({"originalAutoInstall":"1"})";
        c.prepare(folder, elsewhere);

        HelperStateFile file(folder);
        EXPECT_EQ(file.load(), HelperState{}) << c.name;
        try {
            file.save(HelperState{});
            ADD_FAILURE() << c.name << ": saved";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), "refusing the state folder " + folder.string() + ": " + c.reason)
                << c.name;
        }
        EXPECT_EQ(FileText::read(elsewhere / "helper-state.json"), R"({"originalAutoInstall":"1"})") << c.name;
    }
    if (!skipped.empty()) GTEST_SKIP() << "needs root: " << skipped;
}

TEST(HelperStateFileTest, AnInvalidFileReadsAsNothingSaved) {
    TemporaryDirectory directory;
    HelperStateFile file(directory.path());
    ::chmod(directory.path().c_str(), 0755);
    for (const auto& text : {"", "[]", "{\"originalAutoInstall\":1}", "{"}) {
        std::ofstream(file.path()) << text;
        EXPECT_EQ(file.load(), HelperState{}) << text;
    }
    std::filesystem::remove(file.path());
    ::mkfifo(file.path().c_str(), 0600);
    EXPECT_EQ(file.load(), HelperState{});
}

} // namespace
} // namespace orvia::testing
