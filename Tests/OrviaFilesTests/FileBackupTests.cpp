#include <gtest/gtest.h>

#include "FilesTestSupport.hpp"
#include "OrviaFiles/FileBackup.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(FileBackup, CopiesBesideTheFileKeepingItsMode) {
    TemporaryDirectory home;
    const fs::path file = home.path() / "settings.json";
    const fs::path backup = home.path() / "settings.json.orvia-backup";
    EXPECT_EQ(FileBackup::path(file), backup);

    FileBackup::backUp(file); // nothing to keep
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{});

    writeFile(backup, "older backup");
    writeFile(file, "{\"a\":1}");
    ::chmod(file.c_str(), 0600);
    FileBackup::backUp(file);
    EXPECT_EQ(readFile(backup), "{\"a\":1}");
    EXPECT_EQ(permissionBits(backup), 0600u);
}
