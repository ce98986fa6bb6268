// Runs of the command-line tool. They go one after another on their own
// worker: two runs at once could rewrite the same hook file and its backup.
// A failed run's error stays until the user dismisses it or the same command
// succeeds later: a run queued behind it must not wipe out why it failed.

#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

void StatusModel::runCLI(std::vector<std::string> arguments, std::string label) {
    if (isPreview_) return;
    toolLabels_.push_back(label);
    if (toolLabels_.size() == 1) {
        busy_ = std::move(label);
        emit changed();
    }
    tools_.enqueue([self = this, toolPath = deps_.toolPath, run = deps_.runTool, timeout = deps_.toolTimeout,
                    inbox = inbox_, arguments = std::move(arguments)] {
        const std::string path = toolPath();
        std::optional<ShellResult> result;
        try {
            if (!path.empty()) result = run(path, arguments, timeout);
        } catch (...) {
            // Reported as a tool that could not run.
        }
        inbox->post([self, path, arguments, result = std::move(result)]() mutable {
            self->landTool(path, arguments, std::move(result));
        });
    });
}

void StatusModel::landTool(std::string path, std::vector<std::string> arguments, std::optional<ShellResult> result) {
    toolLabels_.pop_front();
    if (!result || result->status != 0) {
        lastError_ = path.empty() ? "found no orvia tool that only you or root can change"
                     : !result    ? "could not run " + path
                     : result->stderr.empty() ? result->stdout
                                              : result->stderr;
        errorCommand_ = std::move(arguments);
    } else if (errorCommand_ == arguments) {
        lastError_.reset();
        errorCommand_.reset();
    }
    if (toolLabels_.empty())
        busy_.reset();
    else
        busy_ = toolLabels_.front();
    emit changed();
    // The tool may have installed the service or changed the configuration
    // or the hook files.
    refresh();
    refreshConfig();
}

void StatusModel::dismissError() {
    if (!lastError_) return;
    lastError_.reset();
    errorCommand_.reset();
    emit changed();
}

} // namespace orvia
