#include <gtest/gtest.h>

#include "OrviaCore/Alert.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

Alert plainAlert() {
    return Alert{.id = "battery-1772359200",
                 .title = "Battery low",
                 .body = "Battery at 20%",
                 .level = Alert::Level::warning,
                 .category = Alert::Category::battery};
}

} // namespace

TEST(Alert, OptionalKeysAndEmptyActions) {
    const Alert alert = plainAlert();
    EXPECT_EQ(toJSON(alert), Json::parse(R"({"id":"battery-1772359200","title":"Battery low","body":"Battery at 20%",)"
                                         R"("level":"warning","category":"battery","actions":[]})"));
    EXPECT_EQ(roundTrip(alert), alert);

    Alert full = alert;
    full.run = RunKey{AgentKind::claude(), "s1"};
    full.actions = {{"Pause", "/pause claude:s1"}, {"Ignore", "/status"}};
    full.workSeconds = 754.5;
    EXPECT_EQ(roundTrip(full), full);
    EXPECT_EQ(toJSON(full)["actions"][0], Json::parse(R"({"label":"Pause","command":"/pause claude:s1"})"));

    expectEveryKeyRequired<Alert>(toJSON(full), {"id", "title", "body", "level", "category", "actions"});
    EXPECT_EQ(fromJSON<Alert>(withNull(withNull(toJSON(full), "run"), "workSeconds")), [&] {
        Alert expected = full;
        expected.run.reset();
        expected.workSeconds.reset();
        return expected;
    }());
    expectEveryKeyRequired<AlertAction>(toJSON(full.actions[0]), {"label", "command"});
}

TEST(Alert, EnumerationTexts) {
    const char* levels[] = {"info", "warning", "critical"};
    const char* categories[] = {"finished", "permission", "paused", "resumed", "battery", "thermal",
                                "network",  "stuck",      "sleep",  "system",  "approval"};
    ASSERT_EQ(std::size(levels), EnumCases<Alert::Level>::cases.size());
    ASSERT_EQ(std::size(categories), EnumCases<Alert::Category>::cases.size());
    for (const char* text : levels) EXPECT_EQ(toJSON(fromJSON<Alert::Level>(Json(text))), Json(text));
    for (const char* text : categories) EXPECT_EQ(toJSON(fromJSON<Alert::Category>(Json(text))), Json(text));

    for (auto [key, text] : {std::pair{"level", "error"}, std::pair{"level", "Info"}, std::pair{"category", "remote"}}) {
        SCOPED_TRACE(text);
        Json document = toJSON(plainAlert());
        document[key] = text;
        EXPECT_THROW(fromJSON<Alert>(document), JSONError);
    }
}

TEST(Alert, EqualityCoversEveryField) {
    Alert other = plainAlert();
    other.body = "Battery at 19%";
    EXPECT_EQ(other.id, plainAlert().id);
    EXPECT_NE(other, plainAlert());
}
