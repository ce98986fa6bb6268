#include "OrviaPlatform/Shell.hpp"

#include <string_view>

#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

std::string errorText(const std::string& command, const ShellResult& result) {
    return command + " exited " + std::to_string(result.status) + ": " + UnicodeText::trimmed(result.stderr);
}

} // namespace

std::string ShellResult::trimmed() const {
    return UnicodeText::trimmed(stdout);
}

ShellError::ShellError(std::string command, ShellResult result)
    : std::runtime_error(errorText(command, result)), command_(std::move(command)), result_(std::move(result)) {}

ShellResult Shell::check(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::optional<Environment>& environment, const std::optional<std::string>& cwd,
                         TimeInterval timeout) {
    ShellResult result = run(executable, arguments, environment, cwd, timeout);
    if (result.status == 0) return result;
    std::string command = executable;
    for (const auto& argument : arguments) command += " " + argument;
    throw ShellError(std::move(command), std::move(result));
}

} // namespace orvia
