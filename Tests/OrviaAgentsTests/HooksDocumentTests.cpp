/*
 * Checks the HooksDocument functions that edit a parsed settings document. installedEvents names
 * the events holding one of our entries, and removing takes our entries out. adding appends one
 * group per wanted event. An entry counts as ours when its command is a string containing the
 * marker, and groups or events of an unexpected shape are skipped and kept as they are rather than
 * read. Each case parses its input, runs one function and compares the result as JSON.
 */
#include <gtest/gtest.h>

#include "OrviaAgents/HooksDocument.hpp"

using namespace orvia;

namespace {

// Substring looked for in each command; "--agent codex" doesn't contain it.
constexpr const char* marker = "hook --agent claude";

} // namespace

TEST(HooksDocument, InstalledEvents) {
    struct Case {
        const char* document;
        std::set<std::string> expected;
    };
    // A hooks value that isn't an object, an event that isn't an array, a non-string command, and
    // a group whose hooks array holds a non-object element all yield no events; that last group is
    // skipped as a whole.
    const Case cases[] = {
        {"{}", {}},
        {R"({"hooks":[]})", {}},
        {R"({"hooks":{"Stop":[{"hooks":[{"command":"/x/orvia hook --agent claude"}]}]}})", {"Stop"}},
        {R"({"hooks":{"Stop":[{"hooks":[{"command":"/x/orvia hook --agent codex"}]}]}})", {}},
        {R"({"hooks":{"Stop":[{"hooks":[{"command":"mine"},{"command":"orvia hook --agent claude"}]}],
                      "PreToolUse":[{"hooks":[{"command":"mine"}]}]}})", {"Stop"}},
        {R"({"hooks":{"Stop":{"hooks":[{"command":"orvia hook --agent claude"}]}}})", {}},
        {R"({"hooks":{"Stop":[{"hooks":[{"command":["orvia hook --agent claude"]}]}]}})", {}},
        {R"({"hooks":{"Stop":[{"hooks":[5,{"command":"orvia hook --agent claude"}]}]}})", {}},
        // Elements that are not groups do not hide our group.
        {R"({"hooks":{"Stop":[5,{"hooks":[{"command":"orvia hook --agent claude"}]}]}})", {"Stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(HooksDocument::installedEvents(Json::parse(c.document), marker), c.expected);
    }
}

TEST(HooksDocument, Removing) {
    struct Case {
        const char* document;
        const char* expected;
    };
    // removing drops the hooks key once it ends up empty, keeps a non-object hooks value as it is,
    // and keeps the user's other keys.
    const Case cases[] = {
        {"{}", "{}"},
        {R"({"model":"x"})", R"({"model":"x"})"},
        {R"({"hooks":"text"})", R"({"hooks":"text"})"},
        {R"({"hooks":{}})", "{}"},
        {R"({"a":1,"hooks":{"Stop":[{"hooks":[{"command":"orvia hook --agent claude"}]}]}})", R"({"a":1})"},
        // The user's entry in a mixed group stays, with the group's other keys.
        {R"({"hooks":{"Stop":[{"matcher":"*","hooks":[{"command":"orvia hook --agent claude"},{"command":"mine"}]}]}})",
         R"({"hooks":{"Stop":[{"matcher":"*","hooks":[{"command":"mine"}]}]}})"},
        // Another agent's entries and entries without a text command stay.
        {R"({"hooks":{"Stop":[{"hooks":[{"command":"orvia hook --agent codex"},{"type":"x"},{"command":7}]}]}})",
         R"({"hooks":{"Stop":[{"hooks":[{"command":"orvia hook --agent codex"},{"type":"x"},{"command":7}]}]}})"},
        // Groups with an empty "hooks" and events with no groups go.
        {R"({"hooks":{"Stop":[{"hooks":[]}],"End":[],"Start":[{"hooks":[{"command":"mine"}]}]}})",
         R"({"hooks":{"Start":[{"hooks":[{"command":"mine"}]}]}})"},
        // Groups that are not ours to read are kept as they are.
        {R"({"hooks":{"Stop":[{},{"hooks":"x"},{"hooks":[1,{"command":"orvia hook --agent claude"}]}]}})",
         R"({"hooks":{"Stop":[{},{"hooks":"x"},{"hooks":[1,{"command":"orvia hook --agent claude"}]}]}})"},
        // Elements that are not groups keep their place; our group goes.
        {R"({"hooks":{"Stop":[5,{"hooks":[{"command":"orvia hook --agent claude"}]},"s",{"hooks":[{"command":"mine"}]}]}})",
         R"({"hooks":{"Stop":[5,"s",{"hooks":[{"command":"mine"}]}]}})"},
        // An event that is not an array is left alone.
        {R"({"hooks":{"Stop":"oops","End":[{"hooks":[{"command":"orvia hook --agent claude"}]}]}})", R"({"hooks":{"Stop":"oops"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(HooksDocument::removing(marker, Json::parse(c.document)), Json::parse(c.expected));
    }
}

TEST(HooksDocument, Adding) {
    // Stop has no timeout, so its entry gets no timeout key; PermissionRequest's 900 is written as
    // given.
    const std::vector<HookEventSpec> events{{"Stop", std::nullopt}, {"PermissionRequest", 900}};
    struct Case {
        const char* document;
        const char* expected;
    };
    // A hooks value that isn't an object is replaced by a fresh one, and the other keys stay.
    const Case cases[] = {
        {"{}", R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"c"}]}],
                           "PermissionRequest":[{"hooks":[{"type":"command","command":"c","timeout":900}]}]}})"},
        {R"({"hooks":7,"x":true})", R"({"x":true,"hooks":{"Stop":[{"hooks":[{"type":"command","command":"c"}]}],
                           "PermissionRequest":[{"hooks":[{"type":"command","command":"c","timeout":900}]}]}})"},
        // Appended after what is there, whatever the array holds.
        {R"({"hooks":{"Stop":[{"hooks":[{"command":"mine"}]},5],"End":[]}})",
         R"({"hooks":{"Stop":[{"hooks":[{"command":"mine"}]},5,{"hooks":[{"type":"command","command":"c"}]}],"End":[],
                      "PermissionRequest":[{"hooks":[{"type":"command","command":"c","timeout":900}]}]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(HooksDocument::adding("c", events, Json::parse(c.document)), Json::parse(c.expected));
    }

    // Any PermissionRequest value that isn't an array, an object and null included, throws
    // EventNotAnArray naming the event instead of being overwritten.
    for (const char* value : {R"("oops")", "{}", "null", "3"}) {
        SCOPED_TRACE(value);
        Json document = Json::parse(std::string(R"({"hooks":{"PermissionRequest":)") + value + "}}");
        try {
            HooksDocument::adding("c", events, document);
            ADD_FAILURE() << "expected a failure";
        } catch (const HooksDocument::EventNotAnArray& error) {
            EXPECT_EQ(error.event, "PermissionRequest");
        }
    }
}
