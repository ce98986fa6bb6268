/*
 * Exercises HookIntegration end to end inside a throwaway home folder: each test writes a settings
 * file, runs install, uninstall or status, and then reads back the file, its backup and the
 * status. The fixture builds the integration from ClaudeCodeProvider with a fixed command. Every
 * entry it writes therefore carries that command plus "--agent claude", which ourEntries uses to
 * tell those entries from the user's. Install appends one group per wanted event and backs up the
 * file as it was just before a change; uninstall takes out only matching entries and drops
 * whatever is left empty. Content that isn't a JSON object, isn't valid JSON or isn't a regular
 * file is refused with a HookFileError and left as it was; the last test covers the TOML switch
 * the Codex install turns on.
 */
#include <gtest/gtest.h>

#include <functional>

#include "AgentsTestSupport.hpp"
#include "OrviaAgents/ClaudeCodeProvider.hpp"
#include "OrviaAgents/CodexProvider.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "TestSupport/FifoGuard.hpp"

using namespace orvia;
using namespace orvia::testsupport;
using orvia::testing::makeFifo;
using orvia::testing::withoutWaitingOn;

namespace {

// Each test gets a fresh TemporaryHome, and members initialise in declaration order, so
// integration, settings and backup are all derived from home's path before the test body runs.
class HookIntegrationTest : public ::testing::Test {
protected:
    TemporaryHome home;
    // The command passed in is the bare prefix; the integration appends " --agent claude", as the
    // entries checked in InstallKeepsTheUsersContent show.
    HookIntegration integration = ClaudeCodeProvider().integration(home.path(), "/usr/local/bin/orvia hook");
    fs::path settings = home / ".claude/settings.json";
    // Backup location derived from the settings path; the tests check that it holds the file's
    // content from just before the latest write.
    fs::path backup = FileBackup::path(settings);

    // Throws when the file is missing (value() on an empty optional) or isn't JSON, so call it
    // only once the file is known to exist.
    Json settingsJSON() const { return Json::parse(readFile(settings).value()); }

    // Our entries under `event`, across all groups.
    std::vector<Json> ourEntries(const std::string& event) const {
        std::vector<Json> entries;
        const Json document = settingsJSON();
        // value(event, array) yields an empty array for an absent event, so missing events count
        // zero entries, while at("hooks") still throws without a hooks key; non-object groups are
        // skipped, and an entry without a command reads as empty text, which never matches.
        for (const auto& group : document.at("hooks").value(event, Json::array()))
            if (group.is_object())
                for (const auto& entry : group["hooks"])
                    if (entry.value("command", "").find("hook --agent claude") != std::string::npos) entries.push_back(entry);
        return entries;
    }
};

// The user's PreToolUse group must stay first and untouched, and ours is appended as a separate
// group with no matcher and the default timeout of 10, while PermissionRequest gets 900.
TEST_F(HookIntegrationTest, InstallKeepsTheUsersContent) {
    writeFile(settings, R"({"model":"opus","hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"my-linter"}]}]}})");
    integration.install();

    Json document = settingsJSON();
    EXPECT_EQ(document["model"], "opus");
    const Json& preToolUse = document["hooks"]["PreToolUse"];
    ASSERT_EQ(preToolUse.size(), 2u);
    EXPECT_EQ(preToolUse[0], Json::parse(R"({"matcher":"Bash","hooks":[{"type":"command","command":"my-linter"}]})"));
    EXPECT_EQ(preToolUse[1],
              Json::parse(R"({"hooks":[{"type":"command","command":"/usr/local/bin/orvia hook --agent claude","timeout":10}]})"));
    EXPECT_EQ(ourEntries("PermissionRequest").at(0)["timeout"], 900);
    // Each wanted event gets exactly one of our entries, not one per group already there.
    for (const auto& hookEvent : integration.events) {
        SCOPED_TRACE(hookEvent.name);
        EXPECT_EQ(ourEntries(hookEvent.name).size(), 1u);
    }
    EXPECT_EQ(integration.status(), IntegrationStatus::installed);

    // Pretty, sorted, slashes as they are.
    std::string text = readFile(settings).value();
    // The file on disk must equal the pretty encoder's output byte for byte; the two find checks
    // pin two-space indentation and slashes in the command left unescaped.
    EXPECT_EQ(text, OrviaJSON::encode(document, true));
    EXPECT_NE(text.find("\n  \"hooks\": {"), std::string::npos);
    EXPECT_NE(text.find("\"/usr/local/bin/orvia hook --agent claude\""), std::string::npos);
}

TEST_F(HookIntegrationTest, InstallingTwiceChangesNothingMore) {
    const std::string original = R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"say done"}]}]}})";
    writeFile(settings, original);
    integration.install();
    const std::string once = readFile(settings).value();
    // The first backup is the user's original text exactly, not a re-encoded copy.
    EXPECT_EQ(readFile(backup), original);

    // The second install rewrites the same bytes yet still refreshes the backup, so the backup now
    // equals the once-installed text.
    integration.install();
    EXPECT_EQ(readFile(settings), once);
    EXPECT_EQ(readFile(backup), once); // the state just before the latest change
    EXPECT_EQ(settingsJSON()["hooks"]["Stop"][0]["hooks"][0]["command"], "say done");
}

// Any command containing the marker counts as ours, whatever path and quoting come before it: the
// single old Stop entry makes status partial, and install replaces it with the current command.
TEST_F(HookIntegrationTest, EntriesFromAnotherPathAreOurs) {
    writeFile(settings, R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"'/old place/orvia' hook --agent claude"}]}]}})");
    EXPECT_EQ(integration.status(), IntegrationStatus::partial);
    integration.install();
    auto entries = ourEntries("Stop");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["command"], "/usr/local/bin/orvia hook --agent claude");
    // The old group is gone rather than left beside the new one.
    EXPECT_EQ(settingsJSON()["hooks"]["Stop"].size(), 1u);
}

// The Stop group keeps its matcher and the user's entry with ours taken out; SessionEnd's only
// group empties, so the group and then the event key go.
TEST_F(HookIntegrationTest, UninstallKeepsTheUsersEntryInAMixedGroup) {
    writeFile(settings, R"({"theme":"dark","hooks":{
        "Stop":[{"matcher":"","hooks":[{"type":"command","command":"orvia hook --agent claude"},{"type":"command","command":"say done"}]}],
        "SessionEnd":[{"hooks":[{"type":"command","command":"orvia hook --agent claude"}]}]}})");
    integration.uninstall();
    EXPECT_EQ(settingsJSON(),
              Json::parse(R"({"theme":"dark","hooks":{"Stop":[{"matcher":"","hooks":[{"type":"command","command":"say done"}]}]}})"));
    // notInstalled rather than partial, because no entry containing the marker is left.
    EXPECT_EQ(integration.status(), IntegrationStatus::notInstalled);
}

TEST_F(HookIntegrationTest, UninstallAfterInstallLeavesAnEmptyObject) {
    integration.install();
    const std::string installed = readFile(settings).value();
    // uninstall returns true only when it changed the file; the second call returns false and
    // writes neither the file nor the backup.
    EXPECT_TRUE(integration.uninstall());
    EXPECT_EQ(readFile(settings), "{}");
    EXPECT_EQ(readFile(backup), installed);
    // Again: nothing left to take out, and the backup of the installed file stays.
    EXPECT_FALSE(integration.uninstall());
    EXPECT_EQ(readFile(settings), "{}");
    EXPECT_EQ(readFile(backup), installed);
}

TEST_F(HookIntegrationTest, UninstallWithoutFileDoesNothing) {
    // The agent's folder empty, or a plain file where the folder should be:
    // either way there is no settings file to take anything out of.
    struct Case {
        const char* name;
        // A plain function pointer works because neither lambda captures anything.
        void (*prepare)(const fs::path& agentFolder);
    };
    const Case cases[] = {
        {"empty folder", [](const fs::path& folder) { fs::create_directories(folder); }},
        {"plain file for a folder", [](const fs::path& folder) { writeFile(folder, "not a folder"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared on every pass so the second case doesn't find the first case's folder.
        fs::remove_all(home / ".claude");
        c.prepare(home / ".claude");
        EXPECT_FALSE(integration.uninstall());
        // A missing settings file loads as an empty object instead of failing.
        EXPECT_EQ(integration.loadForEditing(), Json::object());
        EXPECT_FALSE(fs::exists(settings));
        EXPECT_FALSE(fs::exists(backup));
    }
    // The plain file is still there as written: uninstall didn't replace it with a folder.
    EXPECT_EQ(readFile(home / ".claude"), "not a folder");
}

TEST_F(HookIntegrationTest, BlankFileCountsAsEmpty) {
    // Whitespace-only text is treated like an empty object: status notInstalled, uninstall false
    // and the file untouched.
    writeFile(settings, " \n\t\r\n");
    EXPECT_EQ(integration.status(), IntegrationStatus::notInstalled);
    EXPECT_FALSE(integration.uninstall());
    EXPECT_EQ(readFile(settings), " \n\t\r\n");

    // Install does rewrite a blank file, and its backup keeps the blank text as it was.
    writeFile(settings, "\n");
    integration.install();
    EXPECT_EQ(integration.status(), IntegrationStatus::installed);
    EXPECT_EQ(readFile(backup), "\n");
}

// Each content is tried with both install and uninstall; both must throw HookFileError with the
// expected kind, message and path, and neither may touch the settings file or the existing backup.
TEST_F(HookIntegrationTest, RefusesFilesItCannotEditSafely) {
    const std::string path = settings.string();
    struct Case {
        const char* content;
        HookFileError::Case kind;
        std::string text;
    };
    // An array, null and a string all parse but are notAnObject; a cut-off document and one with a
    // leading comment are unreadable, so comments aren't accepted.
    const Case cases[] = {
        {"[1,2]", HookFileError::Case::notAnObject, path + " doesn't contain a JSON object; Orvia left it untouched"},
        {"null", HookFileError::Case::notAnObject, path + " doesn't contain a JSON object; Orvia left it untouched"},
        {"\"text\"", HookFileError::Case::notAnObject, path + " doesn't contain a JSON object; Orvia left it untouched"},
        {"{\"hooks\": {", HookFileError::Case::unreadable,
         path + " isn't valid JSON; fix it and try again (Orvia left it untouched)"},
        {"// comment\n{}", HookFileError::Case::unreadable,
         path + " isn't valid JSON; fix it and try again (Orvia left it untouched)"},
    };
    // Seeded so that any new backup would show up as changed text.
    writeFile(backup, "older backup");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile(settings, c.content);
        // status doesn't throw on these contents; it reports notInstalled.
        EXPECT_EQ(integration.status(), IntegrationStatus::notInstalled);
        // std::function lets the two differently typed lambdas share one array.
        const std::function<void()> operations[] = {[&] { integration.install(); }, [&] { integration.uninstall(); }};
        for (const auto& operation : operations) {
            try {
                operation();
                // Reached only when the operation didn't throw.
                ADD_FAILURE() << "expected a failure";
            } catch (const HookFileError& error) {
                EXPECT_EQ(error.kind(), c.kind);
                EXPECT_EQ(error.what(), c.text);
                EXPECT_EQ(error.path(), path);
            }
            EXPECT_EQ(readFile(settings), c.content);
            EXPECT_EQ(readFile(backup), "older backup");
        }
    }
}

// Something other than a file in the file's place: a folder makes reading
// fail, and a FIFO must not leave status, install or uninstall waiting for a
// writer that never comes.
TEST_F(HookIntegrationTest, WhatIsNoRegularFileIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool (*stillThere)(const fs::path&);
    };
    const Case cases[] = {
        {"folder", [](const fs::path& path) { fs::create_directories(path); },
         [](const fs::path& path) { return fs::is_directory(path); }},
        {"FIFO", [](const fs::path& path) { makeFifo(path); },
         [](const fs::path& path) { return fs::is_fifo(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / ".claude");
        // The odd entry sits where the settings file belongs, so the agent folder exists and
        // status isn't agentMissing.
        c.make(settings);
        // Every call goes through withoutWaitingOn for the path, and status must come back as
        // notInstalled rather than throw.
        EXPECT_EQ(withoutWaitingOn(settings, [&] { return integration.status(); }), IntegrationStatus::notInstalled);
        const std::function<void()> operations[] = {[&] { integration.install(); }, [&] { integration.uninstall(); }};
        for (const auto& operation : operations) {
            try {
                withoutWaitingOn(settings, operation);
                ADD_FAILURE() << "expected a failure";
            } catch (const HookFileError& error) {
                // Both a folder and a FIFO report unreadable, with the same text as invalid JSON.
                EXPECT_EQ(error.kind(), HookFileError::Case::unreadable);
                EXPECT_EQ(error.what(), settings.string() + " isn't valid JSON; fix it and try again (Orvia left it untouched)");
            }
            // The folder or FIFO is still in place and no backup appears.
            EXPECT_TRUE(c.stillThere(settings));
            EXPECT_FALSE(fs::exists(backup));
        }
    }
}

TEST_F(HookIntegrationTest, MissingAgentFolder) {
    // With no agent folder, status is agentMissing; install creates the folder and file and, with
    // nothing there before, makes no backup.
    EXPECT_EQ(integration.status(), IntegrationStatus::agentMissing);
    integration.install();
    EXPECT_TRUE(fs::is_regular_file(settings));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(integration.status(), IntegrationStatus::installed);
}

TEST_F(HookIntegrationTest, StatusCountsWantedEvents) {
    fs::create_directories(home / ".claude");
    // An existing but empty agent folder is notInstalled rather than agentMissing.
    EXPECT_EQ(integration.status(), IntegrationStatus::notInstalled);

    writeFile(settings, R"({"hooks":{"Stop":[{"hooks":[{"command":"orvia hook --agent claude"}]}]}})");
    // partial means some but not all wanted events hold one of our entries.
    EXPECT_EQ(integration.status(), IntegrationStatus::partial);

    // A copy with a single wanted event; integration's own list is unchanged.
    HookIntegration fewer = integration;
    fewer.events = {{"Stop", 10}};
    writeFile(settings, R"({"hooks":{"Stop":[{"hooks":[{"command":"orvia hook --agent claude"}]}],
                                       "Other":[{"hooks":[{"command":"orvia hook --agent claude"}]}]}})");
    // installed is judged only against the events list, so our entry under "Other", an event not
    // in it, doesn't matter.
    EXPECT_EQ(fewer.status(), IntegrationStatus::installed);
}

// An event whose array holds something other than groups keeps it, through
// any number of installs.
TEST_F(HookIntegrationTest, ArraysWithOtherElementsKeepThem) {
    // The number 5 stays in place and our group is appended after the user's group; a second
    // install neither duplicates the group nor drops the number.
    writeFile(settings, R"({"hooks":{"Stop":[5,{"hooks":[{"command":"say done"}]}]}})");
    integration.install();
    const Json expected = Json::parse(
        R"([5,{"hooks":[{"command":"say done"}]},{"hooks":[{"type":"command","command":"/usr/local/bin/orvia hook --agent claude","timeout":10}]}])");
    EXPECT_EQ(settingsJSON()["hooks"]["Stop"], expected);
    EXPECT_EQ(integration.status(), IntegrationStatus::installed);

    integration.install();
    EXPECT_EQ(settingsJSON()["hooks"]["Stop"], expected);
    // The backup from the second install is the first install's result.
    EXPECT_EQ(Json::parse(readFile(backup).value())["hooks"]["Stop"], expected);

    // Uninstall removes our group and keeps 5 and the user's group in their order.
    integration.uninstall();
    EXPECT_EQ(settingsJSON()["hooks"]["Stop"], Json::parse(R"([5,{"hooks":[{"command":"say done"}]}])"));
}

TEST_F(HookIntegrationTest, EventThatIsNotAnArrayIsRefused) {
    // A Stop value that is an object rather than an array makes install throw eventNotAnArray,
    // naming the event, before any write or backup.
    const std::string content = R"({"hooks":{"Stop":{"hooks":[{"command":"say done"}]}}})";
    writeFile(settings, content);
    try {
        integration.install();
        ADD_FAILURE() << "expected a failure";
    } catch (const HookFileError& error) {
        EXPECT_EQ(error.kind(), HookFileError::Case::eventNotAnArray);
        EXPECT_EQ(error.what(), settings.string() +
                                    " has hooks for \"Stop\" that aren't a JSON array; fix it and try again (Orvia left it untouched)");
    }
    EXPECT_EQ(readFile(settings), content);
    EXPECT_FALSE(fs::exists(backup));

    // Nothing of ours can be in it, so uninstalling leaves it as it was.
    EXPECT_FALSE(integration.uninstall());
    EXPECT_EQ(settingsJSON(), Json::parse(content));
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(HookIntegrationTest, WritingKeepsModeAndLinks) {
    writeFile(settings, "{}");
    // The write keeps the file's 0600 mode, and the backup gets the same mode.
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    integration.install();
    EXPECT_EQ(permissionBits(settings), 0600u);
    EXPECT_EQ(permissionBits(backup), 0600u);

    // A settings file linked from a dotfiles folder stays linked.
    fs::path real = home / "dotfiles/claude-settings.json";
    writeFile(real, R"({"model":"opus"})");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove(settings);
    // Relative link target, resolved against the .claude folder, so it points into home/dotfiles.
    fs::create_symlink("../dotfiles/claude-settings.json", settings);
    // Install writes through the link: the link itself stays, and the real file gets the hooks
    // while keeping its 0640 mode.
    integration.install();
    ASSERT_TRUE(fs::is_symlink(settings));
    EXPECT_EQ(fs::read_symlink(settings), "../dotfiles/claude-settings.json");
    Json document = Json::parse(readFile(real).value());
    EXPECT_EQ(document["model"], "opus");
    EXPECT_TRUE(document["hooks"].contains("Stop"));
    EXPECT_EQ(permissionBits(real), 0640u);
    // The backup holds the linked file's content from before the write.
    EXPECT_EQ(readFile(backup), R"({"model":"opus"})");
}

TEST_F(HookIntegrationTest, PostInstallRunsAfterTheWrite) {
    // postInstall runs once per install, after the settings file is written; its exception reaches
    // the caller, but the written hooks stay and uninstall doesn't run it.
    int runs = 0;
    integration.postInstall = [&]() -> std::vector<std::string> {
        ++runs;
        EXPECT_TRUE(fs::exists(settings));
        throw std::runtime_error("post-install failed");
    };
    EXPECT_THROW(integration.install(), std::runtime_error);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(integration.status(), IntegrationStatus::installed);
    integration.uninstall();
    EXPECT_EQ(runs, 1);

    // Its lines for the user are what the install returns.
    integration.postInstall = [] { return std::vector<std::string>{"one", "two"}; };
    EXPECT_EQ(integration.install(), (std::vector<std::string>{"one", "two"}));
    // An empty postInstall is skipped, and install returns no lines.
    integration.postInstall = {};
    EXPECT_EQ(integration.install(), std::vector<std::string>{});
}

TEST_F(HookIntegrationTest, CodexInstallTurnsOnTheSwitchUnlessTheUserTurnedItOffOrItTakesMoreThanOneLine) {
    // For each case the .codex folder is rebuilt from scratch, then install runs; the test checks
    // the notices returned, the resulting config.toml and whether that file was backed up.
    const std::string keptOff = "Codex: hooks are switched off in " + (home / ".codex/config.toml").string() +
                                " (hooks = false under [features]); Orvia left that as you set it, so Codex runs no hooks "
                                "until you switch them on.";
    const std::string olderKeptOff = "Codex: hooks are switched off in " + (home / ".codex/config.toml").string() +
                                     " (codex_hooks = false under [features]); Orvia left that as you set it, so Codex runs "
                                     "no hooks until you switch them on.";
    const std::string leftToUser = "Codex: Orvia could not switch hooks on in " + (home / ".codex/config.toml").string() +
                                   " without changing more than that switch, so it left the file as it was; to switch "
                                   "them on, add hooks = true inside the braces of features = { … }.";
    struct Case {
        const char* name;
        std::optional<std::string> config; // absent: no ~/.codex at all
        std::string expected;
        std::vector<std::string> notices;
        bool backedUp;
    };
    // With no switch, a [features] table with hooks = true is appended after a blank line. An
    // existing hooks = true is left alone and not backed up. A false value under either name is
    // kept and reported. An older codex_hooks = true becomes hooks = true, with a backup. An
    // inline features table is left as it is, with a notice.
    const Case cases[] = {
        {"no folder", std::nullopt, "\n[features]\nhooks = true\n", {}, false},
        {"no switch", "model = \"o3\"\n", "model = \"o3\"\n\n[features]\nhooks = true\n", {}, true},
        {"switched on", "[features]\nhooks = true\n", "[features]\nhooks = true\n", {}, false},
        {"switched off", "[features]\nhooks = false\n", "[features]\nhooks = false\n", {keptOff}, false},
        {"older switch of an earlier install", "[features]\ncodex_hooks = true\n", "[features]\nhooks = true\n", {}, true},
        {"older switch off", "[features]\ncodex_hooks = false\n", "[features]\ncodex_hooks = false\n", {olderKeptOff},
         false},
        {"no one-line edit", "features = { x = 1 }\n", "features = { x = 1 }\n", {leftToUser}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / ".codex");
        if (c.config) writeFile(home / ".codex/config.toml", *c.config);
        HookIntegration codex = CodexProvider().integration(home.path(), "orvia hook");
        // agentMissing only when the whole .codex folder is absent; a config file alone makes it
        // notInstalled.
        EXPECT_EQ(codex.status(), c.config ? IntegrationStatus::notInstalled : IntegrationStatus::agentMissing);
        EXPECT_EQ(codex.install(), c.notices);
        // status reads installed in every case, even where the switch stays off.
        EXPECT_EQ(codex.status(), IntegrationStatus::installed);
        EXPECT_EQ(readFile(home / ".codex/config.toml"), c.expected);
        // The backup sits beside config.toml with a .orvia-backup suffix, and it exists only where
        // install changed a file that was already there.
        EXPECT_EQ(readFile(home / ".codex/config.toml.orvia-backup"), c.backedUp ? c.config : std::nullopt);
    }
}

} // namespace
