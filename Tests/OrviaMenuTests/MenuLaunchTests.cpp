#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fstream>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaMenuModelTests/FakeDaemon.hpp"
#include "OrviaMenuTests/ElfSections.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/ForeignServer.hpp"
#include "TestSupport/GrowingText.hpp"
#include "TestSupport/SocketAccepts.hpp"

namespace orvia {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::GrowingText;
using testing::socketAcceptsConnections;

/// Limits for QProcess waits, in milliseconds: starting or ending the
/// application, and a run that draws every screen.
constexpr int kWait = int(testing::patience.count());
constexpr int kLongWait = 4 * kWait;
/// The application's start in a fresh home can take many seconds on a busy
/// machine: its first output may take long to come.
constexpr std::chrono::milliseconds kLaunch{kLongWait};

/// The real application, run as a user would meet it, with a temporary home
/// on the offscreen platform.
class MenuLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto dirs = OrviaPaths::UserDirs::inside(home_.path());
        fs::create_directories(dirs.runtimeDir);
        fs::permissions(dirs.runtimeDir, fs::perms::owner_all);
        for (const auto& [name, value] : dirs.environment())
            environment_.insert(QString::fromStdString(name), QString::fromStdString(value));
        environment_.insert("QT_QPA_PLATFORM", "offscreen");
        // No tray to be found on the user's session bus: the panel is an ordinary window.
        environment_.insert("DBUS_SESSION_BUS_ADDRESS",
                            QString::fromStdString("unix:path=" + (dirs.runtimeDir / "no-bus").string()));
    }
    void TearDown() override {
        for (QProcess* process : running_) {
            process->kill();
            process->waitForFinished(kWait);
            delete process;
        }
    }

    QProcess* start(const QStringList& arguments) {
        auto* process = new QProcess;
        running_.push_back(process);
        process->setProcessEnvironment(environment_);
        process->start(ORVIA_MENU_BINARY, arguments);
        EXPECT_TRUE(process->waitForStarted(kWait));
        return process;
    }

    /// Its standard output as it comes.
    static GrowingText output(QProcess* process) {
        return GrowingText([process] {
            process->waitForReadyRead(10);
            return process->readAllStandardOutput().toStdString();
        });
    }

    /// Waits until the running application listens for later launches.
    bool waitForSocket() const {
        const fs::path socket = OrviaPaths::UserDirs::inside(home_.path()).runtimeDir / "orvia" / "OrviaMenu.sock";
        return eventually([&] { return socketAcceptsConnections(socket); }, kLaunch);
    }

    /// Runs to the end and answers the exit code and standard output.
    std::pair<int, std::string> run(const QStringList& arguments) {
        QProcess* process = start(arguments);
        EXPECT_TRUE(process->waitForFinished(kLongWait));
        return {process->exitCode(), process->readAllStandardOutput().toStdString()};
    }

    testing::TemporaryDirectory home_;
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    std::vector<QProcess*> running_;
};

int countLines(const std::string& text, const std::string& prefix) {
    int count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, prefix.size(), prefix) == 0) ++count;
        start = end + 1;
    }
    return count;
}

TEST_F(MenuLaunchTest, OpenSettingsPrintsOneWindowLine) {
    QProcess* first = start({"--open", "settings"});
    GrowingText printed = output(first);
    ASSERT_TRUE(printed.waitForLines(1, kLaunch)) << printed.text();
    EXPECT_EQ(countLines(printed.text(), "window "), 1) << printed.text();
    // Nothing more follows on its own.
    EXPECT_FALSE(first->waitForReadyRead(300)) << first->readAllStandardOutput().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Whoever made the socket's path first serves it: a launch tells another
// user's server nothing and becomes the running application itself.
TEST_F(MenuLaunchTest, ALaunchHandsNothingToAnotherUsersServer) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the server runs as another uid (setpriv)";
    const fs::path folder = OrviaPaths::UserDirs::inside(home_.path()).runtimeDir / "orvia";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    testing::ForeignServer server(folder / "OrviaMenu.sock", home_.path());
    ASSERT_TRUE(server.ready());

    QProcess* launch = start({"--open", "settings"});
    GrowingText printed = output(launch);
    ASSERT_TRUE(printed.waitForLines(1, kLaunch)) << printed.text();
    EXPECT_EQ(countLines(printed.text(), "window "), 1) << printed.text();
    EXPECT_EQ(launch->state(), QProcess::Running);
    EXPECT_EQ(server.received(), "0\n");
}

TEST_F(MenuLaunchTest, SecondLaunchHandsOverAndExits) {
    QProcess* first = start({});
    GrowingText printed = output(first);
    ASSERT_TRUE(waitForSocket());

    // The second launch asks the first to open the settings and ends at once.
    const auto [code, output] = run({"--open", "settings"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, "");
    ASSERT_TRUE(printed.waitForLines(1)) << printed.text();
    EXPECT_EQ(countLines(printed.text(), "window "), 1);

    printed.skip();
    EXPECT_EQ(run({"--open", "report"}).first, 0);
    // The first now lists both windows.
    ASSERT_TRUE(printed.waitForLines(2)) << printed.text();
    EXPECT_EQ(countLines(printed.text(), "window "), 2);

    // A plain reopen with a window showing opens nothing new.
    EXPECT_EQ(run({}).first, 0);
    EXPECT_FALSE(first->waitForReadyRead(1500)) << first->readAllStandardOutput().toStdString();
}

TEST_F(MenuLaunchTest, TheProgramsBesideItAreInstalledWithoutDebugInformation) {
    if (!fs::exists("/usr/bin/objcopy")) GTEST_SKIP() << "needs binutils' objcopy";
    start({});
    const fs::path bin = home_.path() / ".orvia/bin";
    const std::vector<std::string> programs{"orvia", "orviad", "orvia-helper"};
    // Each appears whole, renamed into place.
    ASSERT_TRUE(eventually(
        [&] { return std::ranges::all_of(programs, [&](const auto& name) { return fs::exists(bin / name); }); },
        kLaunch));
    for (const auto& name : programs) {
        EXPECT_FALSE(testing::elfSectionNames(bin / name).empty()) << name;
        EXPECT_FALSE(testing::hasDebugSections(bin / name)) << name;
    }
}

TEST_F(MenuLaunchTest, SocketLeftByAnEndedInstanceIsTakenOver) {
    QProcess* first = start({});
    // Killed once it listens, its socket stays behind.
    ASSERT_TRUE(waitForSocket());
    first->kill();
    first->waitForFinished(kWait);

    QProcess* second = start({"--open", "settings"});
    GrowingText printed = output(second);
    ASSERT_TRUE(printed.waitForLines(1, kLaunch)) << printed.text();
    EXPECT_EQ(countLines(printed.text(), "window "), 1);
}

TEST_F(MenuLaunchTest, RenderIconWritesEverySizeOfTheIconSet) {
    const fs::path folder = home_.path() / "icons";
    // Given with --snapshot too, only the icon is rendered.
    const auto [code, output] = run({"--render-icon", folder.c_str(), "--snapshot", (home_.path() / "shots").c_str()});
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(output, "");
    for (const int size : {16, 32, 64, 128, 256, 512, 1024}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const QImage image(QString::fromStdString((folder / "hicolor" / name / "apps" / "orvia.png").string()));
        EXPECT_EQ(image.size(), QSize(size, size)) << name;
    }
    EXPECT_GT(fs::file_size(folder / "hicolor" / "scalable" / "apps" / "orvia.svg"), 0u);
    EXPECT_FALSE(fs::exists(home_.path() / "shots"));
}

TEST_F(MenuLaunchTest, RenderIconIntoAnUnwritableFolderFails) {
    // A plain file where a folder belongs: nothing can be written below it.
    std::ofstream(home_.path() / "taken") << "x";
    const auto [code, output] = run({"--render-icon", (home_.path() / "taken" / "icons").c_str()});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(output.rfind("icon: ", 0), 0u) << output;
    EXPECT_NE(output.find("taken"), std::string::npos) << output;
}

// Neither needs a display: help is printed before Qt starts, and without a
// display the application says so instead of letting Qt abort.
TEST_F(MenuLaunchTest, HelpAndNoDisplayAnswerWithoutQt) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) environment_.remove(name);

    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        QProcess* help = start({option, "--open", "settings"});
        ASSERT_TRUE(help->waitForFinished(kLongWait));
        EXPECT_EQ(help->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(help->exitCode(), 0);
        const std::string usage = help->readAllStandardOutput().toStdString();
        EXPECT_EQ(usage.rfind("Usage: OrviaMenu", 0), 0u) << usage;
        for (const char* listed : {"--open", "--snapshot", "--render-icon", "--help"})
            EXPECT_NE(usage.find(listed), std::string::npos) << listed;
        EXPECT_EQ(help->readAllStandardError().toStdString(), "");
    }

    QProcess* plain = start({});
    ASSERT_TRUE(plain->waitForFinished(kLongWait));
    EXPECT_EQ(plain->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(plain->exitCode(), 1);
    EXPECT_EQ(plain->readAllStandardOutput().toStdString(), "");
    const std::string said = plain->readAllStandardError().toStdString();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("no display"), std::string::npos) << said;
}

/// Every file the snapshots hold, by appearance: the menu with runs, empty
/// and without a service, each settings pane, the phone pane before set-up,
/// the report, and the menu-bar strip.
std::vector<std::string> snapshotFiles() {
    std::vector<std::string> names;
    for (const std::string appearance : {"light", "dark"}) {
        for (const std::string screen :
             {"menu", "menu-empty", "menu-setup", "settings-general", "settings-agents", "settings-battery",
              "settings-temperature", "settings-sleep", "settings-phone", "settings-helper", "settings-about",
              "settings-phone-setup", "report", "menubar"})
            names.push_back(screen + "-" + appearance + ".png");
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

QImage snapshot(const fs::path& folder, const std::string& name) {
    return QImage(QString::fromStdString((folder / name).string()), "PNG");
}

// The samples never reach the service listening on the user's socket, and no
// configuration is saved.
TEST_F(MenuLaunchTest, SnapshotsDrawEveryScreenAtTwiceThePixelsWithoutTheService) {
    const auto dirs = OrviaPaths::UserDirs::inside(home_.path());
    testing::FakeDaemon daemon(OrviaPaths::daemonSocket(dirs));
    const fs::path folder = home_.path() / "shots" / "new";

    const auto [code, output] = run({"--snapshot", folder.c_str()});
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(output, "snapshots written to " + folder.string() + "\n");
    const std::vector<std::string> expected = snapshotFiles();
    EXPECT_EQ(filesIn(folder), expected);

    for (const std::string appearance : {"light", "dark"}) {
        EXPECT_EQ(snapshot(folder, "report-" + appearance + ".png").size(), QSize(1200, 1040)) << appearance;
        EXPECT_EQ(snapshot(folder, "menubar-" + appearance + ".png").size(), QSize(612, 144)) << appearance;
        for (const std::string pane : {"general", "agents", "battery", "temperature", "sleep", "phone", "helper",
                                       "about", "phone-setup"})
            EXPECT_EQ(snapshot(folder, "settings-" + pane + "-" + appearance + ".png").size(), QSize(1520, 1160))
                << pane << " " << appearance;
    }
    for (const std::string screen : {"menu", "menu-empty", "menu-setup"}) {
        // The panel's width and the margin around its card, at twice the pixels.
        EXPECT_EQ(snapshot(folder, screen + "-light.png").width(), 2 * (320 + 2 * 20)) << screen;
        EXPECT_EQ(snapshot(folder, screen + "-dark.png").size(), snapshot(folder, screen + "-light.png").size())
            << screen;
    }
    // The three models show three different panels.
    EXPECT_NE(snapshot(folder, "menu-light.png"), snapshot(folder, "menu-empty-light.png"));
    EXPECT_NE(snapshot(folder, "menu-empty-light.png"), snapshot(folder, "menu-setup-light.png"));
    for (const std::string screen : {"menu", "report", "menubar", "settings-general"})
        EXPECT_NE(snapshot(folder, screen + "-light.png"), snapshot(folder, screen + "-dark.png")) << screen;
    EXPECT_TRUE(daemon.lines().empty());
    EXPECT_FALSE(fs::exists(OrviaPaths::config(dirs)));

    // A second run replaces what is there.
    std::ofstream(folder / "report-light.png", std::ios::trunc) << "stale";
    ASSERT_EQ(run({"--snapshot", folder.c_str()}).first, 0);
    EXPECT_EQ(snapshot(folder, "report-light.png").size(), QSize(1200, 1040));
    EXPECT_EQ(filesIn(folder), expected);
}

TEST_F(MenuLaunchTest, SnapshotsThatCannotBeWrittenFailWithTheFileAndReason) {
    // A plain file where the folder belongs.
    std::ofstream(home_.path() / "taken") << "x";
    QProcess* blocked = start({"--snapshot", (home_.path() / "taken" / "shots").c_str()});
    ASSERT_TRUE(blocked->waitForFinished(kLongWait));
    EXPECT_EQ(blocked->exitCode(), 1);
    EXPECT_EQ(blocked->readAllStandardOutput().toStdString(), "");
    const std::string folderError = blocked->readAllStandardError().toStdString();
    EXPECT_NE(folderError.find("taken"), std::string::npos) << folderError;
    EXPECT_NE(folderError.find("Not a directory"), std::string::npos) << folderError;

    // A folder in one file's place: that file fails, the others are written.
    const fs::path folder = home_.path() / "shots";
    fs::create_directories(folder / "report-dark.png");
    QProcess* partial = start({"--snapshot", folder.c_str()});
    ASSERT_TRUE(partial->waitForFinished(kLongWait));
    EXPECT_EQ(partial->exitCode(), 1);
    EXPECT_EQ(partial->readAllStandardOutput().toStdString(), "") << "no claim of success";
    const std::string fileError = partial->readAllStandardError().toStdString();
    EXPECT_NE(fileError.find((folder / "report-dark.png").string() + ": "), std::string::npos) << fileError;
    EXPECT_EQ(snapshot(folder, "report-light.png").size(), QSize(1200, 1040));
    EXPECT_EQ(snapshot(folder, "menubar-dark.png").size(), QSize(612, 144));
}

} // namespace
} // namespace orvia
