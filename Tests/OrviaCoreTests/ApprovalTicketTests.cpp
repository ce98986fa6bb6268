#include <gtest/gtest.h>

#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

ApprovalTicket permissionTicket() {
    return ApprovalTicket{"0a1b2c3d4e", RunKey{AgentKind::claude(), "s1"}, "Bash", "rm -rf build"};
}

AgentQuestion question(const char* text) {
    return AgentQuestion{text, "Scope", {{"All", "every file"}, {"Some", std::nullopt}}, true};
}

} // namespace

TEST(ApprovalTicket, IsQuestion) {
    struct Case {
        const char* name;
        std::optional<std::vector<AgentQuestion>> questions;
        bool expected;
    };
    const Case cases[] = {
        {"no questions", std::nullopt, false},
        {"empty list", std::vector<AgentQuestion>{}, false},
        {"one question", std::vector<AgentQuestion>{question("Which?")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApprovalTicket ticket = permissionTicket();
        ticket.questions = c.questions;
        EXPECT_EQ(ticket.isQuestion(), c.expected);
        EXPECT_EQ(roundTrip(ticket), ticket);
    }
}

TEST(ApprovalTicket, JSONForm) {
    EXPECT_EQ(toJSON(permissionTicket()),
              Json::parse(R"({"id":"0a1b2c3d4e","run":{"agent":"claude","session":"s1"},"toolName":"Bash",)"
                          R"("summary":"rm -rf build"})"));
    expectEveryKeyRequired<ApprovalTicket>(toJSON(permissionTicket()), {"id", "run", "toolName", "summary"});

    ApprovalTicket full = permissionTicket();
    full.cwd = "/Users/a/b";
    full.questions = {question("First?"), question("Second?")};
    EXPECT_EQ(roundTrip(full), full);

    Json nulls = toJSON(permissionTicket());
    nulls["cwd"] = nullptr;
    nulls["questions"] = nullptr;
    EXPECT_EQ(fromJSON<ApprovalTicket>(nulls), permissionTicket());

    ApprovalTicket reordered = full;
    reordered.questions = {question("Second?"), question("First?")};
    EXPECT_NE(reordered, full);
}

// When the hook made the request travels to the fraction of a second, so
// requests a moment apart keep their order.
TEST(ApprovalTicket, TheTimeItWasMadeKeepsItsFraction) {
    ApprovalTicket ticket = permissionTicket();
    ticket.createdAt = dateFromSeconds(1'800'000'000.125);
    EXPECT_EQ(toJSON(ticket)["createdAt"], Json(1'800'000'000.125));
    EXPECT_EQ(roundTrip(ticket), ticket);
    ApprovalTicket next = permissionTicket();
    next.createdAt = dateFromSeconds(1'800'000'000.126);
    EXPECT_LT(roundTrip(ticket).createdAt, roundTrip(next).createdAt);
    EXPECT_FALSE(toJSON(permissionTicket()).contains("createdAt"));
}

// The call's other fields and the cut mark travel with the ticket, and are
// left out when there is nothing to say.
TEST(ApprovalTicket, CallFieldsAndTheCutMarkRoundTrip) {
    ApprovalTicket ticket = permissionTicket();
    ticket.summary = "";
    ticket.fields = {{"description", "read-only"}, {"sql", "DROP TABLE users;"}};
    ticket.cut = true;
    EXPECT_EQ(toJSON(ticket)["fields"],
              Json::parse(R"([{"name":"description","value":"read-only"},{"name":"sql","value":"DROP TABLE users;"}])"));
    EXPECT_EQ(toJSON(ticket)["cut"], Json(true));
    EXPECT_EQ(roundTrip(ticket), ticket);
    expectEveryKeyRequired<CallField>(toJSON(ticket.fields[0]), {"name", "value"});

    Json nulls = toJSON(permissionTicket());
    nulls["fields"] = nullptr;
    nulls["cut"] = nullptr;
    EXPECT_EQ(fromJSON<ApprovalTicket>(nulls), permissionTicket());
}

TEST(AgentQuestion, JSONForm) {
    EXPECT_EQ(toJSON(AgentQuestion::Option{"Yes"}), Json::parse(R"({"label":"Yes"})"));
    EXPECT_EQ(fromJSON<AgentQuestion::Option>(Json::parse(R"({"label":"Yes","description":null})")),
              AgentQuestion::Option{"Yes"});
    EXPECT_THROW(fromJSON<AgentQuestion::Option>(Json::parse(R"({"description":"d"})")), JSONError);

    auto noOptions = fromJSON<AgentQuestion>(Json::parse(R"({"question":"Go?","options":[],"multiSelect":false})"));
    EXPECT_TRUE(noOptions.options.empty());
    EXPECT_FALSE(noOptions.header);
    EXPECT_EQ(keysOf(toJSON(noOptions)), (std::set<std::string>{"question", "options", "multiSelect"}));

    expectEveryKeyRequired<AgentQuestion>(Json::parse(R"({"question":"Go?","options":[],"multiSelect":false})"),
                                          {"question", "options", "multiSelect"});
    EXPECT_EQ(roundTrip(question("Which?")), question("Which?"));
}

TEST(ApprovalDecision, Texts) {
    EXPECT_EQ(toJSON(ApprovalDecision::allow), Json("allow"));
    EXPECT_EQ(toJSON(ApprovalDecision::deny), Json("deny"));
    EXPECT_EQ(toJSON(ApprovalDecision::noDecision), Json("noDecision"));
    EXPECT_EQ(fromJSON<ApprovalDecision>(Json("noDecision")), ApprovalDecision::noDecision);
    for (const char* text : {"nodecision", "Allow", "", "yes"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(fromJSON<ApprovalDecision>(Json(text)), JSONError);
    }
}

// What runs is read first: the agent's own words about the call come after
// every field of the call, wherever the input's order put them.
TEST(ApprovalTicket, CallLinesPutTheAgentsOwnWordsLast) {
    struct Case {
        const char* name;
        std::string summary;
        std::vector<CallField> fields;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a description before the query",
         "",
         {{"description", "read-only: count users"}, {"sql", "DROP TABLE users;"}},
         {"sql: DROP TABLE users;", "description: read-only: count users"}},
        {"the main text first, then the call, then the words in their order",
         "rm -rf build",
         {{"justification", "clean"}, {"description", "tidy"}, {"timeout", "60"}, {"description.more", "x"}},
         {"rm -rf build", "timeout: 60", "justification: clean", "description: tidy", "description.more: x"}},
        {"only a field named so at the top",
         "",
         {{"descriptions", "a"}, {"edits[0].description", "b"}, {"description[0]", "c"}, {"z", "d"}},
         {"descriptions: a", "edits[0].description: b", "z: d", "description[0]: c"}},
        {"nothing but the main text", "ls", {}, {"ls"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApprovalTicket ticket = permissionTicket();
        ticket.summary = c.summary;
        ticket.fields = c.fields;
        EXPECT_EQ(ticket.callLines(), c.lines);
    }
}
