/*
 * Checks that AutostartEntry writes, reads and removes an autostart desktop entry under a
 * temporary home. The fixture builds user folders inside that home and an entry at the default
 * file for a fixed program path. Each test drives enable, disable and isEnabled against that file.
 * Other tests check how execValue quotes a program path and that paths with control characters are
 * refused before anything is written. Where gio is installed, a test checks that the desktop's
 * launcher really starts the program the written entry names.
 */
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "OrviaFiles/FileText.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaMenu/AutostartEntry.hpp"
#include "TestSupport/GrowingText.hpp"

namespace orvia {
namespace {

namespace fs = std::filesystem;
using testing::GrowingText;
using testing::patience;
using testing::TemporaryDirectory;

// Members are initialized in declaration order, so home_ must come before dirs_, and dirs_ before
// entry_, because each is built from the one above it.
class AutostartEntryTest : public ::testing::Test {
protected:
    TemporaryDirectory home_;
    OrviaPaths::UserDirs dirs_ = OrviaPaths::UserDirs::inside(home_.path());
    AutostartEntry entry_{AutostartEntry::defaultFile(dirs_), "/opt/orvia/bin/OrviaMenu"};
};

TEST_F(AutostartEntryTest, EnableAndDisableRoundTrip) {
    // The default file sits in configHome's autostart folder; nothing exists there yet, so the
    // entry starts disabled.
    EXPECT_EQ(entry_.file(), dirs_.configHome / "autostart" / "orvia.desktop");
    EXPECT_FALSE(entry_.isEnabled());
    // Disabling what is not there is no error.
    EXPECT_NO_THROW(entry_.disable());

    entry_.enable();
    EXPECT_TRUE(entry_.isEnabled());
    const std::string text = FileText::read(entry_.file());
    // rfind with start position 0 can only match at position 0, so this checks that the text
    // begins with the group header.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // The Exec value is the program path in double quotes, as execValue produces for a path with
    // no special characters.
    EXPECT_NE(text.find("\nExec=\"/opt/orvia/bin/OrviaMenu\"\n"), std::string::npos);
    // Again: still one entry, still enabled.
    entry_.enable();
    EXPECT_TRUE(entry_.isEnabled());
    // Byte-equal text shows that a second enable neither changes the file nor appends duplicate
    // lines.
    EXPECT_EQ(FileText::read(entry_.file()), text);

    entry_.disable();
    EXPECT_FALSE(entry_.isEnabled());
    // Disabling deletes the file itself rather than leaving it marked hidden.
    EXPECT_FALSE(fs::exists(entry_.file()));
}

TEST_F(AutostartEntryTest, EntryTheDesktopSkipsIsNotEnabled) {
    // The autostart folder must exist before std::ofstream can create the entry file in it.
    fs::create_directories(entry_.file().parent_path());
    // Each case overwrites the entry file and is then checked. Hidden=true disables the entry,
    // even with CRLF line ends and blanks around the equals sign, and so does
    // X-GNOME-Autostart-enabled=false, in the Desktop Entry group.
    const struct {
        const char* text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", true},
        {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\r\nExec=x\r\nHidden = true\r\n", false},
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
        // Keys of another group say nothing about the entry.
        {"[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", true},
    };
    for (const auto& c : cases) {
        // The temporary ofstream is flushed and closed at the end of this statement, before
        // isEnabled reads the file.
        std::ofstream(entry_.file(), std::ios::trunc) << c.text;
        EXPECT_EQ(entry_.isEnabled(), c.enabled) << c.text;
    }
    // A folder in the entry's place is no entry.
    fs::remove(entry_.file());
    fs::create_directories(entry_.file() / "inside");
    EXPECT_FALSE(entry_.isEnabled());
}

TEST_F(AutostartEntryTest, FailuresNameTheFile) {
    // A plain file where the autostart folder belongs.
    fs::create_directories(dirs_.configHome);
    // With a regular file named autostart, the entry's parent folder cannot be created, so enable
    // must throw an AutostartError whose message contains that folder's path.
    std::ofstream(dirs_.configHome / "autostart") << "x";
    try {
        entry_.enable();
        FAIL() << "enable succeeded";
    } catch (const AutostartError& error) {
        EXPECT_NE(std::string(error.what()).find(entry_.file().parent_path().string()), std::string::npos) << error.what();
    }
    // The failed enable leaves no entry behind.
    EXPECT_FALSE(entry_.isEnabled());

    // A folder with content where the entry belongs cannot be removed.
    fs::remove(dirs_.configHome / "autostart");
    // A non-empty folder at the entry path cannot be removed, and this error names the entry file
    // itself rather than its folder.
    fs::create_directories(entry_.file() / "inside");
    try {
        entry_.disable();
        FAIL() << "disable succeeded";
    } catch (const AutostartError& error) {
        EXPECT_NE(std::string(error.what()).find(entry_.file().string()), std::string::npos) << error.what();
    }
    // Enable also fails while a folder occupies the entry path.
    EXPECT_THROW(entry_.enable(), AutostartError);
}

// The expected values are raw strings, so every backslash in them is literal. Inside the quotes, a
// double quote, dollar sign, backtick or backslash gets a backslash, and string escaping then
// doubles every backslash: say "hi" becomes say \\"hi\\". A percent sign is doubled to %% so it is
// not read as a field code. A blank or a single quote needs nothing beyond the surrounding quotes.
TEST(AutostartExecTest, QuotesThePathByTheDesktopEntryRules) {
    const struct {
        std::string path;
        std::string exec;
    } cases[] = {
        {"/usr/bin/OrviaMenu", R"("/usr/bin/OrviaMenu")"},
        {"/home/me/My Apps/OrviaMenu", R"("/home/me/My Apps/OrviaMenu")"},
        {R"(/opt/say "hi"/OrviaMenu)", R"("/opt/say \\"hi\\"/OrviaMenu")"},
        {"/opt/$HOME/OrviaMenu", R"("/opt/\\$HOME/OrviaMenu")"},
        {"/opt/`id`/OrviaMenu", R"("/opt/\\`id\\`/OrviaMenu")"},
        {"/opt/100%u/OrviaMenu", R"("/opt/100%%u/OrviaMenu")"},
        {R"(/opt/back\slash/OrviaMenu)", R"("/opt/back\\\\slash/OrviaMenu")"},
        {"/opt/it's/OrviaMenu", R"("/opt/it's/OrviaMenu")"},
    };
    for (const auto& c : cases) EXPECT_EQ(AutostartEntry::execValue(c.path), c.exec) << c.path;
}

// Each case builds its own entry for the same file. The error must print newline and tab as \n and
// \t, and other control characters, such as carriage return, escape and delete, as \x with two hex
// digits.
TEST_F(AutostartEntryTest, PathWithAControlCharacterIsRefusedAndNothingIsWritten) {
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {
        {"/opt/two\nlines/OrviaMenu", "/opt/two\\nlines/OrviaMenu"},
        {"/opt/tab\there/OrviaMenu", "/opt/tab\\there/OrviaMenu"},
        {"/opt/carriage\rreturn/OrviaMenu", "/opt/carriage\\x0dreturn/OrviaMenu"},
        {std::string("/opt/escape\x1b[31m/OrviaMenu"), "/opt/escape\\x1b[31m/OrviaMenu"},
        {"/opt/delete\x7f/OrviaMenu", "/opt/delete\\x7f/OrviaMenu"},
    };
    for (const auto& c : cases) {
        const AutostartEntry entry(entry_.file(), c.path);
        try {
            entry.enable();
            FAIL() << "enable succeeded for " << c.shown;
        } catch (const AutostartError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "a desktop entry cannot start a program whose path holds a control character: " + c.shown);
        }
        // The refusal comes before any write, so no file exists after each case and the next case
        // starts from the same empty state.
        EXPECT_FALSE(fs::exists(entry_.file())) << c.shown;
        EXPECT_FALSE(entry.isEnabled());
    }
}

/// The desktop's own launcher (GLib's) starts the program the entry names,
/// however odd its folder. GLib checks that the program exists before it
/// undoes the doubled percent sign, so that case is left to the table above.
TEST(AutostartExecTest, DesktopLauncherStartsTheNamedProgram) {
    // The test needs the gio command-line tool and is skipped without it.
    const fs::path gio = "/usr/bin/gio";
    if (!fs::exists(gio)) GTEST_SKIP() << "no gio here";
    // Each folder name holds characters the quoting must protect: a blank, double and single
    // quotes, a dollar sign, backticks, a backslash, and shell separators.
    for (const std::string folder : {"plain", "with blank", R"(say "hi")", "$HOME", "`id`", R"(back\slash)", "it's",
                                     "semi;colon & (paren)"}) {
        TemporaryDirectory home;
        const fs::path bin = home.path() / folder;
        fs::create_directories(bin);
        const fs::path marker = home.path() / "started";
        const fs::path program = bin / "OrviaMenu";
        // The script writes its own $0 into the marker file, so the marker shows the exact path
        // the launcher started.
        std::ofstream(program) << "#!/bin/sh\necho \"$0\" > '" << marker.string() << "'\n";
        // owner_all gives mode 0700, so the script is executable by its owner.
        fs::permissions(program, fs::perms::owner_all);

        const auto dirs = OrviaPaths::UserDirs::inside(home.path());
        const AutostartEntry entry(AutostartEntry::defaultFile(dirs), program);
        entry.enable();

        // A fresh environment holds only PATH and the variables dirs.environment() yields, so the
        // launcher sees the temporary home's user folder variables instead of the test runner's.
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        for (const auto& [name, value] : dirs.environment())
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        QProcess launcher;
        launcher.setProcessEnvironment(environment);
        launcher.start(QString::fromStdString(gio.string()), {"launch", QString::fromStdString(entry.file().string())});
        // waitForFinished takes milliseconds, so patience's count is passed as an int timeout.
        ASSERT_TRUE(launcher.waitForFinished(int(patience.count()))) << folder;
        ASSERT_EQ(launcher.exitCode(), 0) << folder << ": " << launcher.readAllStandardError().toStdString();

        // The launcher does not wait for the program: wait for its whole line.
        GrowingText started = GrowingText::file(marker);
        EXPECT_TRUE(started.waitForLines(1)) << folder;
        // The marker must hold the program path exactly, followed by echo's trailing newline.
        EXPECT_EQ(started.text(), program.string() + "\n") << folder;
    }
}

} // namespace
} // namespace orvia
