#include <fstream>

#include <gtest/gtest.h>

#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaMenu/DesktopActions.hpp"
#include "OrviaMenuTests/FileManagerBus.hpp"
#include "OrviaMenuModelTests/QtTestApplication.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia::testing {
namespace {

// Anything but a folder would be started by its default application.
TEST(DesktopActionsTest, OpensOnlyFolders) {
    TemporaryDirectory directory;
    const auto file = directory.path() / "run.desktop";
    std::ofstream(file) << "[Desktop Entry]\n";
    std::filesystem::create_symlink(file, directory.path() / "link");
    std::vector<QUrl> opened;
    auto open = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    EXPECT_TRUE(DesktopActions::openFolder(directory.path(), open));
    EXPECT_FALSE(DesktopActions::openFolder(file, open));
    EXPECT_FALSE(DesktopActions::openFolder(directory.path() / "link", open));
    EXPECT_FALSE(DesktopActions::openFolder(directory.path() / "missing", open));
    EXPECT_FALSE(DesktopActions::openFolder("", open));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(directory.path().string())));
}

TEST(DesktopActionsTest, WithoutAFileManagerTheFolderOpens) {
    ensureWidgetApplication();
    TemporaryDirectory directory;
    std::vector<QUrl> opened;
    // A bus that is not connected: nobody takes the request.
    const QDBusConnection none = QDBusConnection(QStringLiteral("orvia-test-nobody"));
    DesktopActions::revealFile(none, directory.path() / "journal.jsonl", [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(directory.path().string())));
}

TEST(DesktopActionsTest, TheFileManagerShowsTheFileOrTheFolderOpens) {
    ensureWidgetApplication();
    TemporaryDirectory directory;
    const auto journal = directory.path() / "journal.jsonl";
    for (bool refuse : {false, true}) {
        FileManagerBus bus(refuse);
        ASSERT_TRUE(bus.isUp());
        std::vector<QUrl> opened;
        DesktopActions::revealFile(bus.client(), journal, [&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        if (!refuse) {
            ASSERT_TRUE(waitUntil([&] { return !bus.shown().empty(); }));
            EXPECT_EQ(bus.shown()[0], QStringList{QUrl::fromLocalFile(QString::fromStdString(journal.string())).toString()});
            spin(std::chrono::milliseconds(50));
            EXPECT_TRUE(opened.empty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
            EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(directory.path().string())));
        }
    }
}

} // namespace
} // namespace orvia::testing
