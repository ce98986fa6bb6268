#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "OrviaMenu/PhonePane.hpp"
#include "OrviaMenu/StatusText.hpp"
#include "OrviaMenuTests/SettingsFixture.hpp"

namespace orvia::testing {
namespace {

const std::string token = "123456789:ABCdefGHIjklMNOpqrSTUvwxYZ0123456789";

class TelegramSectionTest : public SettingsFixture {
protected:
    QWidget* section(const PhonePane& pane) { return child(pane, "telegramSection"); }
    bool showing(const PhonePane& pane, const char* name) { return shows(child(pane, name), &pane); }
    /// Every tooltip in the pane.
    static std::string tooltips(const QWidget& pane) {
        std::string all;
        for (const QWidget* widget : pane.findChildren<QWidget*>()) all += widget->toolTip().toStdString() + "\n";
        return all;
    }
};

TEST_F(TelegramSectionTest, ConnectedFaceWithAndWithoutABotName) {
    OrviaConfig config;
    config.remote.telegram = {true, token, 42, "orvia_test_bot"};
    serve(config);
    auto pane = open<PhonePane>();
    auto* state = child<StatusText>(*pane, "telegramState");
    EXPECT_TRUE(showing(*pane, "telegramState"));
    EXPECT_EQ(state->text(), "Connected to @orvia_test_bot");
    EXPECT_TRUE(state->isOn());
    EXPECT_FALSE(showing(*pane, "telegramToken"));
    EXPECT_EQ(textOf(*section(*pane), "sectionFooter"), "Only your chat can control Orvia.");
    child<QPushButton>(*pane, "telegramOpenChat")->click();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].toString(), "https://t.me/orvia_test_bot");

    config.remote.telegram.botUsername.reset();
    daemon->setConfig(config);
    model->refreshConfig();
    ASSERT_TRUE(waitUntil([&] { return model->config() == config; }));
    EXPECT_EQ(state->text(), "Connected");
    EXPECT_FALSE(showing(*pane, "telegramOpenChat"));
}

TEST_F(TelegramSectionTest, DisconnectKeepsTheTokenAndShowsTheField) {
    OrviaConfig config;
    config.remote.telegram = {true, token, 42, "orvia_test_bot"};
    serve(config);
    auto pane = open<PhonePane>();
    child<QPushButton>(*pane, "telegramDisconnect")->click();
    EXPECT_TRUE(showing(*pane, "telegramToken"));
    ASSERT_TRUE(waitForEdits(1));
    const TelegramSettings kept = daemon->config().remote.telegram;
    EXPECT_FALSE(kept.enabled);
    EXPECT_EQ(kept.botToken, token);
    EXPECT_EQ(kept.chatID, 42);

    // Token and chat stored but not enabled: the field, not the connected face.
    auto again = open<PhonePane>();
    EXPECT_TRUE(showing(*again, "telegramToken"));
    EXPECT_FALSE(showing(*again, "telegramState"));
}

TEST_F(TelegramSectionTest, TokenFieldHidesTheTokenAndEnablesConnectOnlyForAToken) {
    serve(OrviaConfig());
    auto pane = open<PhonePane>();
    auto* field = child<QLineEdit>(*pane, "telegramToken");
    auto* connect = child<QPushButton>(*pane, "telegramConnect");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), "Paste your bot token");
    EXPECT_EQ(textOf(*section(*pane), "sectionFooter"),
              "Telegram bots can't message you until you message them first, so Orvia waits for one message from "
              "you to learn where to send alerts.");

    field->setText("not a token");
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_FALSE(showing(*pane, "telegramTokenValid"));
    field->setText(QString::fromStdString("here: " + token));
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_TRUE(showing(*pane, "telegramTokenValid"));
    EXPECT_EQ(tooltips(*pane).find(token), std::string::npos);
}

TEST_F(TelegramSectionTest, EveryStatusRowOfConnecting) {
    serve(OrviaConfig());
    auto pane = open<PhonePane>();
    auto* field = child<QLineEdit>(*pane, "telegramToken");
    auto* connect = child<QPushButton>(*pane, "telegramConnect");
    auto rows = [&] {
        return std::vector<bool>{showing(*pane, "telegramChecking"), showing(*pane, "telegramWaiting"),
                                 showing(*pane, "telegramFailed")};
    };
    EXPECT_EQ(rows(), (std::vector<bool>{false, false, false}));

    // Refused token: the failure in red, Connect enabled again.
    telegram->setBot(std::nullopt);
    field->setText(QString::fromStdString(token));
    connect->click();
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<TelegramSetup::Failed>(model->telegramSetup()); }));
    EXPECT_EQ(rows(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(textOf(*pane, "telegramFailed"), "Telegram didn't accept that token. Copy it again from BotFather.");
    EXPECT_TRUE(connect->isEnabled());

    // Good token: waiting for Start through the link, with its button.
    telegram->setBot("orvia_test_bot");
    connect->click();
    EXPECT_FALSE(connect->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<TelegramSetup::Waiting>(model->telegramSetup()); }));
    EXPECT_EQ(rows(), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(connect->isEnabled());
    const std::string waiting = textOf(*pane, "telegramWaitingText");
    EXPECT_NE(waiting.find("@orvia_test_bot"), std::string::npos) << waiting;
    EXPECT_NE(waiting.find("press Start"), std::string::npos) << waiting;
    EXPECT_EQ(waiting.find("send any message"), std::string::npos) << waiting;
    EXPECT_NE(waiting.find("this link"), std::string::npos) << waiting;
    // The link itself is shown, selectable, to be copied to a phone or opened here.
    auto* link = child<QLabel>(*pane, "telegramLinkText");
    EXPECT_TRUE(showing(*pane, "telegramLinkText"));
    EXPECT_EQ(link->text(), "https://t.me/orvia_test_bot?start=code1");
    EXPECT_EQ(link->textFormat(), Qt::PlainText);
    EXPECT_TRUE(link->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    child<QPushButton>(*pane, "telegramCopyLink")->click();
    EXPECT_EQ(clipboard, "https://t.me/orvia_test_bot?start=code1");
    child<QPushButton>(*pane, "telegramOpenLink")->click();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].toString(), "https://t.me/orvia_test_bot?start=code1");

    // Cancel: nothing shown, Connect enabled.
    child<QPushButton>(*pane, "telegramCancel")->click();
    EXPECT_EQ(rows(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(connect->isEnabled());
    telegram->finishAll();
}

TEST_F(TelegramSectionTest, CheckingShowsItsRowAndPressingStartConnects) {
    serve(OrviaConfig());
    auto pane = open<PhonePane>();
    child<QLineEdit>(*pane, "telegramToken")->setText(QString::fromStdString(token));
    child<QPushButton>(*pane, "telegramConnect")->click();
    // Checking shows until the token's answer comes back on the main thread.
    EXPECT_TRUE(showing(*pane, "telegramChecking"));
    ASSERT_TRUE(waitUntil([&] { return telegram->discoveries().size() == 1; }));
    telegram->answer("code1", 4242);
    ASSERT_TRUE(waitUntil([&] { return showing(*pane, "telegramState"); }));
    EXPECT_EQ(child<StatusText>(*pane, "telegramState")->text(), "Connected to @orvia_test_bot");
}

// The clipboard fills an empty field with the token alone, in the live
// window only: a preview has no clipboard to read.
TEST_F(TelegramSectionTest, ClipboardFillsTheEmptyFieldOnlyInTheLiveWindow) {
    serve(OrviaConfig());
    clipboard = "Use this token to access the HTTP API:\n" + token + "\nKeep it secure";
    auto pane = open<PhonePane>();
    pane->show();
    EXPECT_EQ(child<QLineEdit>(*pane, "telegramToken")->text().toStdString(), token);
    EXPECT_TRUE(child<QPushButton>(*pane, "telegramConnect")->isEnabled());

    clipboard = "nothing here";
    auto plain = open<PhonePane>();
    plain->show();
    EXPECT_TRUE(child<QLineEdit>(*plain, "telegramToken")->text().isEmpty());

    const SettingsEnvironment previewEnvironment = SettingsEnvironment::preview();
    clipboard = token;
    PhonePane previewPane(*model, previewEnvironment);
    previewPane.show();
    EXPECT_TRUE(child<QLineEdit>(previewPane, "telegramToken")->text().isEmpty());
}

} // namespace
} // namespace orvia::testing
