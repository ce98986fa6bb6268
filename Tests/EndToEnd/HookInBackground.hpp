#pragma once

#include <chrono>
#include <future>
#include <string>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaCore/OrviaJSON.hpp"

namespace orvia::testing {

/// Runs `orvia hook` in the background for Claude Code in session `session`,
/// in the folder `cwd`, asking to use `tool` with `input`; a request on the
/// phone keeps it waiting.
inline std::shared_future<ChildResult> askInBackground(const ServiceHome& home, const std::string& session,
                                                       const std::string& tool, const Json& input,
                                                       const std::string& cwd = "/w/app") {
    const std::string payload = OrviaJSON::encode(Json{{"session_id", session},
                                                       {"cwd", cwd},
                                                       {"hook_event_name", "PermissionRequest"},
                                                       {"tool_name", tool},
                                                       {"tool_input", input}},
                                                  false);
    return std::async(std::launch::async, [environment = home.environment(), payload] {
               return runChild({toolPath(), "hook", "--agent", "claude"}, environment, payload, {}, false,
                               std::chrono::seconds(60));
           }).share();
}

} // namespace orvia::testing
