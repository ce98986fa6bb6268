/*
 * Checks FileChannel's log: each send of a message, text, reply or alert appends one record
 * "[level] title | body | buttons: data, ..." ending in a newline to the file named at
 * construction. The file is created only on the first send and existing content is kept; a path
 * that cannot be opened loses the record without throwing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaRemote/FileChannel.hpp"

namespace orvia {
namespace {

using testing::TemporaryDirectory;

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(FileChannel, WritesOneLinePerMessageAndCreatesTheFileOnlyWhenSending) {
    TemporaryDirectory folder;
    auto path = folder.path() / "remote.log";
    FileChannel channel(path.string());
    EXPECT_EQ(channel.name(), "file");
    EXPECT_FALSE(std::filesystem::exists(path));

    // Newlines in the body become " / ", while the title and button data keep theirs; only each
    // button's data is listed.
    channel.send("Hot\nday", "line one\nline two", Alert::Level::critical, {{"Sleep", "sleep"}, {"Go", "re\nsume"}});
    channel.sendText("");
    // A reply's HTML is shown as plain text with entities decoded, its button rows are flattened
    // in order, and its title is empty.
    channel.send(RemoteReply{"<b>Status</b> &amp; runs", {{{"A", "a"}, {"B", "b"}}, {{"C", "c"}}},
                             RemoteReply::Placement::stamp("x")});
    Alert alert;
    alert.title = "Low";
    alert.body = "battery";
    alert.level = Alert::Level::warning;
    channel.send(alert);

    // The empty sendText still writes an [info] record with empty title and body.
    EXPECT_EQ(contents(path), "[critical] Hot\nday | line one / line two | buttons: sleep, re\nsume\n"
                              "[info]  |  | buttons: \n"
                              "[info]  | Status & runs | buttons: a, b, c\n"
                              "[warning] Low | battery | buttons: \n");
}

TEST(FileChannel, AppendsToAnExistingFileAndNeverOverwritesIt) {
    TemporaryDirectory folder;
    auto path = folder.path() / "remote.log";
    std::ofstream(path) << "kept\n";
    FileChannel(path.string()).sendText("more");
    EXPECT_EQ(contents(path), "kept\n[info]  | more | buttons: \n");
}

TEST(FileChannel, ALineThatCannotBeWrittenIsLostQuietly) {
    TemporaryDirectory folder;
    FileChannel missingFolder((folder.path() / "no" / "such.log").string());
    EXPECT_NO_THROW(missingFolder.sendText("lost"));
    // A folder standing at the path cannot be opened as a file either.
    FileChannel folderInTheWay(folder.path().string());
    EXPECT_NO_THROW(folderInTheWay.sendText("lost"));
    // The channel does not create missing folders on the way to its file.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "no"));
}

} // namespace
} // namespace orvia
