#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "LogCapture.hpp"
#include "OrviaDaemon/SecretsExposure.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/FileText.hpp"

namespace orvia {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::readFileText;
using testing::TemporaryDirectory;

constexpr const char* token = "123456:AAE-secret-token";
constexpr const char* topic = "t-9e41c";

RemoteSettings remote(const std::string& botToken, const std::string& ntfyTopic) {
    RemoteSettings settings;
    settings.telegram.botToken = botToken;
    settings.ntfy.topic = ntfyTopic;
    return settings;
}

struct SecretsExposureTests : ::testing::Test {
    TemporaryDirectory folder;
    fs::path file = folder.path() / "exposed-secrets.json";
    fs::path config = "/home/u/.config/orvia/config.json";
    LogCapture log;

    std::string noteText(const std::string& what, const std::string& pronoun, const std::string& with) const {
        return what + " in " + config.string() + " may have been read by other users; replace " + pronoun + " with " +
               with + ", in Settings > Phone or in " + config.string();
    }
    std::string both() const {
        return noteText("the Telegram bot token and the ntfy topic", "them",
                        "a new bot token from @BotFather and a new ntfy topic");
    }
};

// The note names the secrets still in use, each recorded one until it is
// replaced, and goes with the record once none is.
TEST_F(SecretsExposureTests, TheNoteNamesTheSecretsStillInUseAndEndsOnceNoneIs) {
    struct Case {
        const char* name;
        RemoteSettings now;
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {"neither replaced", remote(token, topic), both()},
        {"the topic replaced", remote(token, "t-new"),
         noteText("the Telegram bot token", "it", "a new bot token from @BotFather")},
        {"the token replaced", remote("999:new", topic), noteText("the ntfy topic", "it", "a new ntfy topic")},
        {"both replaced", remote("999:new", "t-new"), std::nullopt},
        {"both emptied", remote("", ""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        SecretsExposure exposure(file);
        exposure.expose(remote(token, topic), config);
        EXPECT_EQ(exposure.note(c.now, config), c.note);
        exposure.review(c.now);
        EXPECT_EQ(exposure.note(c.now, config), c.note);
        EXPECT_EQ(fs::exists(file), c.note.has_value());
        EXPECT_EQ(exposure.note(remote(token, topic), config).has_value(), c.note.has_value());
    }
}

// The record outlives the service, owner-only and without the secrets in
// the clear; the log says it once, however often the file is refused again.
TEST_F(SecretsExposureTests, ARecordOutlivesTheServiceAndHoldsNoSecretInTheClear) {
    {
        SecretsExposure exposure(file);
        exposure.expose(remote(token, topic), config);
        exposure.expose(remote(token, topic), config);
    }
    EXPECT_EQ(std::ranges::count(log.lines(), both()), 1);
    const std::string kept = readFileText(file);
    EXPECT_EQ(kept.find(token), std::string::npos) << kept;
    EXPECT_EQ(kept.find(topic), std::string::npos) << kept;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));

    SecretsExposure later(file);
    EXPECT_EQ(later.note(remote(token, topic), config), both());
    later.review(remote("999:new", "t-new"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(log.contains("the phone's bot token and topic that other users may have read are no longer in use"));
    EXPECT_EQ(SecretsExposure(file).note(remote(token, topic), config), std::nullopt);
}

// A file refused at start was never read: its secrets are those it is read
// with next, and a file with none ends the record.
TEST_F(SecretsExposureTests, SecretsNotYetReadAreThoseTheFileIsReadWithNext) {
    SecretsExposure exposure(file);
    exposure.expose(std::nullopt, config);
    EXPECT_EQ(exposure.note(RemoteSettings{}, config), both());
    // What stands in meanwhile says nothing of the file.
    exposure.review(RemoteSettings{});
    EXPECT_EQ(SecretsExposure(file).note(RemoteSettings{}, config), both());

    exposure.read(remote("", topic));
    EXPECT_EQ(exposure.note(remote(token, topic), config), noteText("the ntfy topic", "it", "a new ntfy topic"));
    EXPECT_EQ(SecretsExposure(file).note(remote(token, topic), config),
              noteText("the ntfy topic", "it", "a new ntfy topic"));

    SecretsExposure none(file);
    none.expose(std::nullopt, config);
    none.read(RemoteSettings{});
    EXPECT_EQ(none.note(remote(token, topic), config), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
} // namespace orvia
