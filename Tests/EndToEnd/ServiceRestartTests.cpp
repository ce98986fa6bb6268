#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <string>

#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/DaemonResponse.hpp"

namespace orvia::testing {
namespace {

using Outcome = Report::RunSummary::Outcome;

/// Each run of the service's report of the last three hours, with how it stands.
std::map<std::string, Outcome> reportedOutcomes(const ServiceUnderTest& service) {
    auto since = formatISODate(std::chrono::system_clock::now() - std::chrono::hours(3));
    auto response = OrviaJSON::decode<DaemonResponse>(service.request(R"({"report":{"since":")" + since + "\"}}"));
    std::map<std::string, Outcome> outcomes;
    for (const auto& run : std::get<DaemonResponse::Report>(response).report.runs)
        outcomes[run.run.description()] = run.outcome;
    return outcomes;
}

// Runs the stopped service knew end where it stopped, whether it could say
// goodbye or not; one that goes on starts again with its next event.
TEST(ServiceRestart, TheReportEndsTheRunsOfTheStoppedServiceAndLetsOneGoOn) {
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        ServiceHome home;
        {
            ServiceUnderTest before(home);
            ASSERT_TRUE(before.ready());
            for (const char* session : {"cut", "goes-on", "done"})
                ASSERT_EQ(before.request(hookLine(session, "promptSubmitted")), R"({"ok":{}})");
            ASSERT_EQ(before.request(hookLine("done", "turnStopped")), R"({"ok":{}})");
            ASSERT_EQ(reportedOutcomes(before), (std::map<std::string, Outcome>{{"claude:cut", Outcome::running},
                                                                                {"claude:goes-on", Outcome::running},
                                                                                {"claude:done", Outcome::finished}}));
            before.signal(signal);
            ASSERT_TRUE(before.waitExit());
        }

        ServiceUnderTest after(home);
        ASSERT_TRUE(after.ready());
        EXPECT_EQ(reportedOutcomes(after), (std::map<std::string, Outcome>{{"claude:cut", Outcome::ended},
                                                                           {"claude:goes-on", Outcome::ended},
                                                                           {"claude:done", Outcome::finished}}));

        ASSERT_EQ(after.request(hookLine("goes-on", "toolStarted")), R"({"ok":{}})");
        EXPECT_EQ(reportedOutcomes(after), (std::map<std::string, Outcome>{{"claude:cut", Outcome::ended},
                                                                           {"claude:goes-on", Outcome::running},
                                                                           {"claude:done", Outcome::finished}}));
    }
}

} // namespace
} // namespace orvia::testing
