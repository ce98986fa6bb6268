#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrviaHelper/HelperLog.hpp"

namespace orvia::testing {
namespace {

TEST(HelperLogLine, KeepsAnEntryOnOneLineWhateverItsMessageHolds) {
    std::vector<std::string> lines;
    const Date at = *parseISODate("2026-05-01T07:30:00Z");
    HelperLog log([at] { return at; }, [&](const std::string& line) { lines.push_back(line); });

    // Another program's error text is outside text: it cannot start a stamped line of its own.
    log("deferring updates failed: E: bad\n2026-05-01T07:30:01Z restored defaults (requested)\x1b[1A");
    log("deferred automatic system updates");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "2026-05-01T07:30:00Z deferring updates failed: E: bad\\n2026-05-01T07:30:01Z restored "
                         "defaults (requested)\\u001b[1A\n",
                         "2026-05-01T07:30:00Z deferred automatic system updates\n"}));
}

} // namespace
} // namespace orvia::testing
