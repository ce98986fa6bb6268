// Runs of the command-line tool. They go one after another on their own
// worker: two runs at once could rewrite the same hook file and its backup.

#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

void StatusModel::runCLI(std::vector<std::string> arguments, std::string label) {
    if (isPreview_) return;
    toolLabels_.push_back(label);
    if (toolLabels_.size() == 1) {
        busy_ = std::move(label);
        lastError_.reset();
        emit changed();
    }
    tools_.enqueue([self = this, toolPath = deps_.toolPath, run = deps_.runTool, timeout = deps_.toolTimeout,
                    inbox = inbox_, arguments = std::move(arguments)] {
        const std::string path = toolPath();
        std::optional<ShellResult> result;
        try {
            result = run(path, arguments, timeout);
        } catch (...) {
            // Reported as a tool that could not run.
        }
        inbox->post([self, path, result = std::move(result)]() mutable { self->landTool(path, std::move(result)); });
    });
}

void StatusModel::landTool(std::string path, std::optional<ShellResult> result) {
    toolLabels_.pop_front();
    if (!result)
        lastError_ = "could not run " + path;
    else if (result->status != 0)
        lastError_ = result->stderr.empty() ? result->stdout : result->stderr;
    if (toolLabels_.empty()) {
        busy_.reset();
    } else {
        busy_ = toolLabels_.front();
        lastError_.reset();
    }
    emit changed();
    // The tool may have installed the service or changed the configuration
    // or the hook files.
    refresh();
    refreshConfig();
}

} // namespace orvia
