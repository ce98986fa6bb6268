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

    std::string noteText(const std::string& what, const std::string& pronoun, const std::string& with,
                         bool topic) const {
        return what + " in " + config.string() + " may have been read by other users" +
               (topic ? ", so ntfy carries notices only" : "") + "; replace " + pronoun + " with " + with +
               ", in Settings > Phone or in " + config.string();
    }
    std::string both() const {
        return noteText("the Telegram bot token and the ntfy topic", "them",
                        "a new bot token from @BotFather and a new ntfy topic", true);
    }
    std::string tokenOnly() const { return noteText("the Telegram bot token", "it", "a new bot token from @BotFather", false); }
    std::string topicOnly() const { return noteText("the ntfy topic", "it", "a new ntfy topic", true); }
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
        {"the topic replaced", remote(token, "t-new"), tokenOnly()},
        {"the token replaced", remote("999:new", topic), topicOnly()},
        {"both replaced", remote("999:new", "t-new"), std::nullopt},
        {"both emptied", remote("", ""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        SecretsExposure exposure(file, config);
        exposure.expose(remote(token, topic));
        EXPECT_EQ(exposure.note(c.now), c.note);
        exposure.update(c.now);
        EXPECT_EQ(exposure.note(c.now), c.note);
        EXPECT_EQ(fs::exists(file), c.note.has_value());
        EXPECT_EQ(exposure.note(remote(token, topic)).has_value(), c.note.has_value());
    }
}

// The record outlives the service, owner-only and without the secrets in
// the clear; the log says it once, however often the file is refused again.
TEST_F(SecretsExposureTests, ARecordOutlivesTheServiceAndHoldsNoSecretInTheClear) {
    {
        SecretsExposure exposure(file, config);
        exposure.expose(remote(token, topic));
        exposure.expose(remote(token, topic));
    }
    EXPECT_EQ(std::ranges::count(log.lines(), both()), 1);
    const std::string kept = readFileText(file);
    EXPECT_EQ(kept.find(token), std::string::npos) << kept;
    EXPECT_EQ(kept.find(topic), std::string::npos) << kept;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));

    SecretsExposure later(file, config);
    EXPECT_EQ(later.note(remote(token, topic)), both());
    later.update(remote("999:new", "t-new"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(log.contains("the phone's secrets that other users may have read are no longer in use"));
    EXPECT_EQ(SecretsExposure(file, config).note(remote(token, topic)), std::nullopt);
}

// A file refused at start was never read: its secrets are those it is read
// with next, named only then, and a file with none ends the record.
TEST_F(SecretsExposureTests, SecretsNotYetReadAreThoseTheFileIsReadWithNext) {
    struct Case {
        const char* name;
        RemoteSettings read;
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {"ntfy alone", remote("", topic), topicOnly()},
        {"Telegram alone", remote(token, ""), tokenOnly()},
        {"both", remote(token, topic), both()},
        {"neither", RemoteSettings{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        SecretsExposure exposure(file, config);
        exposure.expose(std::nullopt);
        // Nothing is known of what the file holds until it is read.
        EXPECT_EQ(exposure.note(remote(token, topic)), std::nullopt);
        EXPECT_EQ(SecretsExposure(file, config).note(remote(token, topic)), std::nullopt);

        SecretsExposure later(file, config);
        later.update(c.read);
        EXPECT_EQ(later.note(remote(token, topic)), c.note);
        EXPECT_EQ(SecretsExposure(file, config).note(remote(token, topic)), c.note);
        EXPECT_EQ(fs::exists(file), c.note.has_value());
    }
}

} // namespace
} // namespace orvia
