#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaRemoteTests/FakeTelegram.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

constexpr int64_t phoneChat = 42;
/// Older than the ten minutes after which a press that waited is skipped.
constexpr int64_t elevenMinutes = 660;

/// A service whose phone is a Telegram bot on a fake Bot API.
class TelegramButtons : public ::testing::Test {
protected:
    void start() {
        std::ofstream(home_.config()) << R"({"remote":{"telegram":{"enabled":true,"botToken":")" +
                                             std::string(FakeTelegram::token) + R"(","chatID":)" + std::to_string(phoneChat) + "}}}";
        // Owner-only, as the service writes it: the token is a secret.
        std::filesystem::permissions(home_.config(), std::filesystem::perms(0600));
        service_.emplace(home_, std::map<std::string, std::string>{{"ORVIA_TEST_TELEGRAM_API", telegram_.base()}});
        ASSERT_TRUE(service_->ready());
    }

    /// Queues a press of the button `label` carrying `data`, on a message of
    /// the chat sent `age` seconds ago with that button on it.
    void press(const std::string& label, const std::string& data, int64_t age, const std::string& queryID) {
        Json message = {{"message_id", 77},
                        {"chat", {{"id", phoneChat}}},
                        {"date", static_cast<int64_t>(std::time(nullptr)) - age},
                        {"text", "Claude looks stuck"},
                        {"reply_markup", {{"inline_keyboard", {{{{"text", label}, {"callback_data", data}}}}}}}};
        telegram_.addUpdate({{"callback_query", {{"id", queryID}, {"data", data}, {"message", message}}}});
    }

    bool phoneGot(const std::string& text) const {
        return eventually([&] {
            for (const auto& call : telegram_.calls("sendMessage"))
                if (call.body["text"] == text) return true;
            return false;
        });
    }

    bool answered(const std::string& queryID) const {
        return eventually([&] {
            for (const auto& call : telegram_.calls("answerCallbackQuery"))
                if (call.body["callback_query_id"] == queryID) return true;
            return false;
        });
    }

    bool noticeSent() const {
        for (const auto& call : telegram_.calls("sendMessage"))
            if (call.body["text"].get<std::string>().find("Skipped") != std::string::npos) return true;
        return false;
    }

    // Declared first: the fake outlives the service that polls it.
    FakeTelegram telegram_;
    ServiceHome home_;
    std::optional<ServiceUnderTest> service_;
};

TEST_F(TelegramButtons, APressWhilePollingResumesARunFromAnElevenMinuteOldAlert) {
    start();
    OwnedProcess agent({"/bin/sleep", "300"}, {}, home_.path() / "agent.log");
    ASSERT_EQ(service_->request(hookLine("s-api", "promptSubmitted", agent.pid(), "/w/api")), R"({"ok":{}})");
    // The first poll has been answered: polling goes on from here.
    ASSERT_TRUE(telegram_.waitForCalls("getUpdates", 2));
    telegram_.addText(phoneChat, "/pause", std::time(nullptr));
    ASSERT_TRUE(eventually([&] { return status(*service_).runs.at(0).run.status == RunStatus::paused; }));

    press("▶️ Resume", "resume claude:s-api", elevenMinutes, "q-resume");
    EXPECT_TRUE(eventually([&] { return status(*service_).runs.at(0).run.status == RunStatus::working; }));
    EXPECT_TRUE(answered("q-resume"));
    EXPECT_FALSE(noticeSent());
}

struct Waiting {
    const char* name;
    /// How many texts (of another chat) wait before the press.
    int texts;
    /// How much later than Telegram gives it each answer arrives.
    double linkDelay;
};

void PrintTo(const Waiting& waiting, std::ostream* out) { *out << waiting.name; }

class TelegramWaitingPress : public TelegramButtons, public ::testing::WithParamInterface<Waiting> {};

TEST_P(TelegramWaitingPress, APressWaitingWhenTheServiceStartsGetsTheNoticeAndWorksWhenPressedAgain) {
    for (int text = 0; text < GetParam().texts; ++text) telegram_.addText(7, "hello", std::time(nullptr));
    press("☀️ Awake 1h", "stayawake 60", elevenMinutes, "q-waiting");
    telegram_.delayAnswersBy(GetParam().linkDelay);
    start();
    EXPECT_TRUE(phoneGot("⏭ Skipped “☀️ Awake 1h” from 11m ago. Send it again if you still want it."));
    EXPECT_TRUE(answered("q-waiting"));
    EXPECT_FALSE(status(*service_).stayAwakeUntil);

    press("☀️ Awake 1h", "stayawake 60", elevenMinutes, "q-again");
    EXPECT_TRUE(eventually([&] { return status(*service_).stayAwakeUntil.has_value(); }));
    EXPECT_TRUE(answered("q-again"));
}

// Telegram hands out at most 100 updates an answer: behind a longer backlog
// the press comes in a later answer, and it waited all the same. A slow link
// brings every answer late, held or not.
INSTANTIATE_TEST_SUITE_P(Cases, TelegramWaitingPress,
                         ::testing::Values(Waiting{"Behind0Texts", 0, 0}, Waiting{"Behind150Texts", 150, 0},
                                           Waiting{"OverALinkTwoSecondsSlow", 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

/// How much later than Telegram gives it each answer arrives.
class TelegramListeningPress : public TelegramButtons, public ::testing::WithParamInterface<double> {};

TEST_P(TelegramListeningPress, APressMadeWhileTheFirstLongPollWasHeldIsCarriedOutHoweverOldItsAlert) {
    // As after a start or a wake-up with nothing waiting: Telegram holds the
    // first long poll, and a press made meanwhile reached a service that listened.
    telegram_.holdPollsUpTo(30);
    telegram_.delayAnswersBy(GetParam());
    start();
    // The user presses 2.5 s into the held poll.
    ASSERT_TRUE(telegram_.waitForPollHeldFor(std::chrono::milliseconds(2500)));
    press("☀️ Awake 1h", "stayawake 60", elevenMinutes, "q-held");
    EXPECT_TRUE(eventually([&] { return status(*service_).stayAwakeUntil.has_value(); }));
    EXPECT_TRUE(answered("q-held"));
    EXPECT_FALSE(noticeSent());
}

INSTANTIATE_TEST_SUITE_P(Links, TelegramListeningPress, ::testing::Values(0.0, 2.0),
                         [](const auto& info) { return info.param > 0 ? "TwoSecondsSlow" : "Quick"; });

} // namespace
} // namespace orvia::testing
