#pragma once

// Shared pieces of the phone reply and status text tests: a pinned clock
// face (Berlin, British English, so times read 09:00 and 09:00:00) and small
// builders for runs and tickets.

#include <chrono>
#include <string>
#include <vector>

#include "OrviaCore/Alert.hpp"
#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/Run.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"
#include "OrviaCoreTests/LocalTimeFixture.hpp"

// The signs of the replies, spelled by code point.
#define SIGN_COFFEE "\u2615\uFE0F"
#define SIGN_CHART "\U0001F4CA"
#define SIGN_QUESTION "\u2753"
#define SIGN_GREEN "\U0001F7E2"
#define SIGN_YELLOW "\U0001F7E1"
#define SIGN_CHECK "\u2705"
#define SIGN_PAUSE "\u23F8"
#define SIGN_STOP "\u23F9"
#define SIGN_PLAY "\u25B6\uFE0F"
#define SIGN_PLUG "\U0001F50C"
#define SIGN_BATTERY "\U0001F50B"
#define SIGN_THERMOMETER "\U0001F321"
#define SIGN_HOT "\U0001F975"
#define SIGN_FIRE "\U0001F525"
#define SIGN_LAPTOP "\U0001F4BB"
#define SIGN_OFFLINE "\U0001F4F5"
#define SIGN_HAND "\U0001F64B"
#define SIGN_SUN "\u2600\uFE0F"
#define SIGN_MOON "\U0001F319"
#define SIGN_REFRESH "\U0001F504"
#define SIGN_SHIELD "\U0001F6E1"
#define SIGN_SLEEPING "\U0001F634"
#define SIGN_NO_ENTRY "\u26D4\uFE0F"
#define SIGN_HOURGLASS "\u231B\uFE0F"
#define SIGN_WRITING "\u270D\uFE0F"
#define SIGN_THUMBS_UP "\U0001F44D"
#define SIGN_BOX_CHECKED "\u2611\uFE0F"
#define SIGN_BOX_EMPTY "\u25FB\uFE0F"
#define DOT " \u00B7 "
#define BULLET "\u2022"
#define EN_DASH "\u2013"
#define ELLIPSIS "\u2026"

namespace orvia::testing {

using ButtonRows = std::vector<std::vector<AlertAction>>;

/// 08:00:00 UTC, a Monday in winter: 09:00 in Berlin.
inline const Date kNow = date("2026-03-02T08:00:00Z");

inline Date minutesFromNow(int minutes) {
    return kNow + std::chrono::minutes(minutes);
}

class RepliesTest : public LocalTimeFixture {
protected:
    void SetUp() override {
        LocalTimeFixture::SetUp();
        pin("Europe/Berlin", "en_GB");
    }
};

inline orvia::Run makeRun(const std::string& agent, const std::string& session, RunStatus status,
                          TimeInterval workingSeconds = 0) {
    orvia::Run run(RunKey{AgentKind(agent), session}, minutesFromNow(-60));
    run.status = status;
    run.workingSeconds = workingSeconds;
    return run;
}

inline AgentQuestion::Option option(std::string label, std::optional<std::string> description = std::nullopt) {
    return AgentQuestion::Option{std::move(label), std::move(description)};
}

} // namespace orvia::testing
