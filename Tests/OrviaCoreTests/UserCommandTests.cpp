#include <gtest/gtest.h>

#include "OrviaCore/UserCommand.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(UserCommand, WritesTheUnionShape) {
    struct Case {
        UserCommand command;
        const char* text;
    };
    const Case cases[] = {
        {UserCommand::PauseRun{}, R"({"pause":{}})"},
        {UserCommand::PauseRun{kKey}, R"({"pause":{"_0":{"agent":"claude","session":"s1"}}})"},
        {UserCommand::ResumeRun{}, R"({"resume":{}})"},
        {UserCommand::ResumeRun{kKey}, R"({"resume":{"_0":{"agent":"claude","session":"s1"}}})"},
        {UserCommand::ForgetRun{kKey}, R"({"forget":{"_0":{"agent":"claude","session":"s1"}}})"},
        {UserCommand::StayAwake{}, R"({"stayAwake":{}})"},
        {UserCommand::StayAwake{date("2026-03-01T12:00:00Z")}, R"({"stayAwake":{"until":"2026-03-01T12:00:00Z"}})"},
        {UserCommand::Hold{"approval-0a1b", std::nullopt}, R"({"hold":{"id":"approval-0a1b"}})"},
        {UserCommand::Hold{"x", date("2026-03-01T12:00:00Z")}, R"({"hold":{"id":"x","until":"2026-03-01T12:00:00Z"}})"},
        {UserCommand::SetEnabled{false}, R"({"setEnabled":{"_0":false}})"},
        {UserCommand::SetEnabled{true}, R"({"setEnabled":{"_0":true}})"},
        {UserCommand::SleepNow{}, R"({"sleepNow":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OrviaJSON::encode(c.command, false), c.text);
        EXPECT_EQ(OrviaJSON::decode<UserCommand>(c.text), c.command);
    }
}

TEST(UserCommand, ReadsLeniently) {
    struct Case {
        const char* text;
        UserCommand expected;
    };
    const Case cases[] = {
        {R"({"stayAwake":{"until":null}})", UserCommand::StayAwake{}},
        {R"({"pause":{"_0":null}})", UserCommand::PauseRun{}},
        {R"({"hold":{"id":"x","until":null}})", UserCommand::Hold{"x", std::nullopt}},
        {R"({"sleepNow":{"_0":1}})", UserCommand::SleepNow{}},
        {R"({"pause":{},"note":1})", UserCommand::PauseRun{}},
        {R"({"resume":{"_0":{"agent":"claude","session":"s1","extra":true},"other":2}})", UserCommand::ResumeRun{kKey}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OrviaJSON::decode<UserCommand>(c.text), c.expected);
    }
}

TEST(UserCommand, ReadingFailures) {
    const char* keyCount[] = {
        "{}",
        R"({"pause":{},"resume":{}})",
        R"({"note":1})",
        R"({"Pause":{}})",
    };
    for (const char* text : keyCount) {
        SCOPED_TRACE(text);
        try {
            OrviaJSON::decode<UserCommand>(text);
            ADD_FAILURE() << "expected a failure";
        } catch (const JSONError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }

    const char* others[] = {
        R"({"hold":{}})",
        R"({"hold":{"id":null}})",
        R"({"hold":{"id":7}})",
        R"({"forget":{}})",
        R"({"forget":{"_0":null}})",
        R"({"forget":{"_0":"claude:s1"}})",
        R"({"setEnabled":{}})",
        R"({"setEnabled":{"_0":null}})",
        R"({"setEnabled":{"_0":0}})",
        R"({"pause":null})",
        R"({"pause":[]})",
        R"({"sleepNow":true})",
        R"({"stayAwake":{"until":"2026-03-01T12:00:00.5Z"}})",
        R"({"pause":{"_0":{"agent":"claude"}}})",
        R"([{"pause":{}}])",
    };
    for (const char* text : others) {
        SCOPED_TRACE(text);
        EXPECT_THROW(OrviaJSON::decode<UserCommand>(text), JSONError);
    }
}

TEST(UserCommand, FractionalDateDoesNotSurviveTheTrip) {
    UserCommand sent = UserCommand::StayAwake{date("2026-03-01T12:00:00Z") + std::chrono::milliseconds(400)};
    UserCommand received = roundTrip(sent);
    EXPECT_NE(received, sent);
    EXPECT_EQ(received, UserCommand(UserCommand::StayAwake{date("2026-03-01T12:00:00Z")}));
}

TEST(UserCommand, EqualityIsCaseAndPayload) {
    EXPECT_EQ(UserCommand(UserCommand::PauseRun{kKey}), UserCommand(UserCommand::PauseRun{kKey}));
    EXPECT_NE(UserCommand(UserCommand::PauseRun{kKey}), UserCommand(UserCommand::ResumeRun{kKey}));
    EXPECT_NE(UserCommand(UserCommand::PauseRun{kKey}), UserCommand(UserCommand::PauseRun{}));
    EXPECT_NE(UserCommand(UserCommand::Hold{"a", std::nullopt}), UserCommand(UserCommand::Hold{"b", std::nullopt}));
}
