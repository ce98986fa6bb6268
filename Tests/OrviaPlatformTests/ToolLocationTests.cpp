#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "OrviaPlatform/ToolLocation.hpp"
#include "OrviaPlatformTests/ScratchFolder.hpp"

using namespace orvia;
namespace fs = std::filesystem;

TEST(ToolLocation, HookCommandQuotesEveryPathAShellWouldReadOtherwise) {
    struct Case {
        std::string path;
        std::string command;
    };
    const Case cases[] = {
        {"/Users/a/.orvia/bin/orvia", "/Users/a/.orvia/bin/orvia hook"},
        {"/Users/a b/.orvia/bin/orvia", "'/Users/a b/.orvia/bin/orvia' hook"},
        {"/h/a_b-c+d,e:f@g%h=i/orvia", "/h/a_b-c+d,e:f@g%h=i/orvia hook"},
        {"/h/it's/orvia", "'/h/it'\\''s/orvia' hook"},
        {"/h/$HOME/orvia", "'/h/$HOME/orvia' hook"},
        {"/h/a;rm -rf x/orvia", "'/h/a;rm -rf x/orvia' hook"},
        {"/h/`id`/orvia", "'/h/`id`/orvia' hook"},
        {"/h/a\"b/orvia", "'/h/a\"b/orvia' hook"},
        {"/h/a*b/orvia", "'/h/a*b/orvia' hook"},
        {"/h/a\tb/orvia", "'/h/a\tb/orvia' hook"},
        {"/h/caf\xc3\xa9/orvia", "'/h/caf\xc3\xa9/orvia' hook"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ToolLocation::hookCommand(c.path), c.command);
    }
}

namespace {

void writeProgram(const fs::path& path, fs::perms permissions) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, permissions);
}

} // namespace

TEST(ToolLocation, CliPathPrefersTheInstalledExecutable) {
    ScratchFolder folder("orvia-tool");
    const fs::path install = folder.path() / "home/.orvia/bin";
    const fs::path programs = folder.path() / "app/bin";
    const fs::path libexec = folder.path() / "app/libexec/orvia";
    writeProgram(libexec / "orvia", fs::perms::owner_all);

    // Nothing installed: the companion search finds the shipped copy.
    EXPECT_EQ(ToolLocation::cliPath(install, programs), (libexec / "orvia").string());

    // Installed but not executable does not count.
    writeProgram(install / "orvia", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ToolLocation::cliPath(install, programs), (libexec / "orvia").string());

    // Installed and executable wins even over one beside the running program.
    fs::permissions(install / "orvia", fs::perms::owner_all);
    writeProgram(programs / "orvia", fs::perms::owner_all);
    EXPECT_EQ(ToolLocation::cliPath(install, programs), (install / "orvia").string());
}

// The hooks run the tool at every agent event: a copy others can change is
// passed over, named with why, and never taken for want of another.
TEST(ToolLocation, ToolsOthersCanChangeAreNeverChosen) {
    ScratchFolder folder("orvia-tool");
    const fs::path install = folder.path() / "home/.orvia/bin";
    const fs::path programs = folder.path() / "app/bin";
    writeProgram(install / "orvia", fs::perms(0757));
    writeProgram(programs / "orvia", fs::perms(0757));
    const auto refused = [](const fs::path& path) {
        return "passed over " + path.string() + ": will not use " + path.string() +
               ": other users can write to it (mode 757)";
    };

    auto search = ToolLocation::findTool(install, programs);
    EXPECT_EQ(search.program, std::nullopt);
    EXPECT_EQ(search.skipped, (std::vector<std::string>{refused(install / "orvia"), refused(programs / "orvia")}));
    EXPECT_EQ(ToolLocation::cliPath(install, programs), std::nullopt);

    // A refused installed copy gives way to the trusted one beside the program.
    fs::permissions(programs / "orvia", fs::perms::owner_all);
    search = ToolLocation::findTool(install, programs);
    EXPECT_EQ(search.program, programs / "orvia");
    EXPECT_EQ(search.skipped, std::vector<std::string>{refused(install / "orvia")});
}
