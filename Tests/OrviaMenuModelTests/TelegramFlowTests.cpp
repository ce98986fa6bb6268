#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "OrviaKit/ConfigStore.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"

namespace orvia::testing {
namespace {

const std::string kToken = "123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw";

class TelegramFlow : public ModelFixture {
protected:
    // Every text the model shows; none may hold the bot token.
    std::string shownTexts() const {
        std::string texts = model->lastError().value_or("") + model->busy().value_or("");
        if (auto* failed = std::get_if<TelegramSetup::Failed>(&model->telegramSetup())) texts += failed->message;
        if (auto* waiting = std::get_if<TelegramSetup::Waiting>(&model->telegramSetup()))
            texts += waiting->bot + (waiting->link ? waiting->link->toString().toStdString() : "");
        return texts;
    }

    std::unique_ptr<StatusModel> model = makeModel();

    // Connects and waits until the attempt waits for the user.
    void connectUntilWaiting(const std::string& text, std::size_t discoveriesBefore = 0) {
        model->connectTelegram(text);
        EXPECT_EQ(model->telegramSetup(), TelegramSetup(TelegramSetup::Checking{}));
        ASSERT_TRUE(waitUntil([&] { return telegram->discoveries().size() == discoveriesBefore + 1; }));
        ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<TelegramSetup::Waiting>(model->telegramSetup()); }));
    }
};

TEST_F(TelegramFlow, TextWithoutATokenFailsAtOnceWithoutAskingTelegram) {
    for (std::string text : {"", "hello", "12345:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw", "123456789:tooShort"}) {
        model->connectTelegram(text);
        EXPECT_EQ(model->telegramSetup(),
                  TelegramSetup(TelegramSetup::Failed{
                      "That doesn't look like a bot token. It looks like 123456789:ABC-def\u2026"}))
            << text;
    }
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(telegram->usernameCalls(), 0);
}

TEST_F(TelegramFlow, RefusedToken) {
    telegram->setBot(std::nullopt);
    model->connectTelegram(kToken);
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<TelegramSetup::Failed>(model->telegramSetup()); }));
    EXPECT_EQ(std::get<TelegramSetup::Failed>(model->telegramSetup()).message,
              "Telegram didn't accept that token. Copy it again from BotFather.");
    EXPECT_TRUE(telegram->discoveries().empty());
    EXPECT_EQ(shownTexts().find(kToken), std::string::npos);
}

TEST_F(TelegramFlow, SuccessFromAPastedMessageSavesTheFourFieldsAndGreets) {
    connectUntilWaiting("Done! Use this token to access the HTTP API:\n" + kToken + "\nKeep your token secure.");
    const auto waiting = std::get<TelegramSetup::Waiting>(model->telegramSetup());
    EXPECT_EQ(shownTexts().find(kToken), std::string::npos);
    EXPECT_EQ(waiting.bot, "orvia_test_bot");
    ASSERT_TRUE(waiting.link);
    EXPECT_EQ(waiting.link->toString().toStdString(), "https://t.me/orvia_test_bot?start=code1");
    const auto discovery = telegram->discoveries().at(0);
    EXPECT_EQ(discovery.token, kToken);
    EXPECT_EQ(discovery.code, "code1");
    EXPECT_EQ(discovery.timeout, 600);

    // Without the service, the connection lands in the file.
    telegram->answer("code1", 4242);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(configFile()); }));
    EXPECT_EQ(model->telegramSetup(), TelegramSetup(TelegramSetup::Idle{}));
    const TelegramSettings expected{true, kToken, 4242, "orvia_test_bot"};
    EXPECT_EQ(model->config().remote.telegram, expected);
    EXPECT_EQ(ConfigStore::load(configFile()).remote.telegram, expected);
    EXPECT_EQ(permissionBits(configFile()), 0600u);

    auto welcomes = telegram->welcomes();
    ASSERT_EQ(welcomes.size(), 1u);
    EXPECT_EQ(welcomes[0].chatID, 4242);
    EXPECT_EQ(welcomes[0].token, kToken);
    EXPECT_EQ(welcomes[0].title, "Orvia is connected");
    EXPECT_EQ(welcomes[0].body, "You'll get alerts here while you're away. Send /help to see what you can do.");
}

TEST_F(TelegramFlow, TimeOutNamesTheBotAndTellsToPressStart) {
    connectUntilWaiting(kToken);
    telegram->answer("code1", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<TelegramSetup::Failed>(model->telegramSetup()); }));
    EXPECT_EQ(std::get<TelegramSetup::Failed>(model->telegramSetup()).message,
              "Didn't get a message from you in @orvia_test_bot. Click Connect again, then open the new link shown "
              "here, on this computer or your phone, and press Start.");
    EXPECT_TRUE(telegram->welcomes().empty());
    EXPECT_EQ(shownTexts().find(kToken), std::string::npos);
}

TEST_F(TelegramFlow, BotNameThatCannotFormALinkGivesNoLink) {
    telegram->setBot("bad/name?x=1");
    connectUntilWaiting(kToken);
    EXPECT_EQ(model->telegramSetup(), TelegramSetup(TelegramSetup::Waiting{"bad/name?x=1", std::nullopt}));
}

// Cancel, a newer Connect, and a Connect with no token all abandon the
// running attempt: a chat it finds later is neither greeted nor saved.
TEST_F(TelegramFlow, AbandonedAttemptSavesNothingAndSendsNoWelcome) {
    struct Case {
        const char* name;
        std::function<void(StatusModel&)> abandon;
        TelegramSetup after;
    };
    const std::vector<Case> cases = {
        {"cancel", [](StatusModel& m) { m.cancelTelegram(); }, TelegramSetup::Idle{}},
        {"connect without a token", [](StatusModel& m) { m.connectTelegram("no token here"); },
         TelegramSetup::Failed{"That doesn't look like a bot token. It looks like 123456789:ABC-def\u2026"}},
    };
    std::size_t attempts = 0;
    for (const auto& c : cases) {
        connectUntilWaiting(kToken, attempts++);
        const auto discovery = telegram->discoveries().back();
        c.abandon(*model);
        EXPECT_EQ(model->telegramSetup(), c.after) << c.name;
        EXPECT_TRUE(discovery.isCancelled()) << c.name;

        telegram->answer(discovery.code, 4242);
        spin(std::chrono::milliseconds(100));
        EXPECT_EQ(model->telegramSetup(), c.after) << c.name;
        EXPECT_TRUE(telegram->welcomes().empty()) << c.name;
        EXPECT_EQ(model->config().remote.telegram, TelegramSettings()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(configFile())) << c.name;
    }
}

TEST_F(TelegramFlow, SupersededAttemptChangesNothingAndTheNewerOneConnects) {
    connectUntilWaiting(kToken);
    connectUntilWaiting(kToken, 1);
    EXPECT_TRUE(telegram->discoveries().at(0).isCancelled());
    EXPECT_FALSE(telegram->discoveries().at(1).isCancelled());
    EXPECT_EQ(std::get<TelegramSetup::Waiting>(model->telegramSetup()).link->toString().toStdString(),
              "https://t.me/orvia_test_bot?start=code2")
        << "each attempt has its own code";

    telegram->answer("code1", 1111);
    spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(std::holds_alternative<TelegramSetup::Waiting>(model->telegramSetup()));
    EXPECT_TRUE(telegram->welcomes().empty());

    telegram->answer("code2", 2222);
    ASSERT_TRUE(waitUntil([&] { return model->config().remote.telegram.chatID == 2222; }));
    ASSERT_EQ(telegram->welcomes().size(), 1u);
    EXPECT_EQ(telegram->welcomes()[0].chatID, 2222);
}

} // namespace
} // namespace orvia::testing
