#pragma once

#include <map>
#include <string>
#include <vector>

namespace orvia::testing {

/// The argument and environment arrays that posix_spawn and exec take,
/// owning their strings.
class ExecArguments {
public:
    ExecArguments(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment)
        : arguments_(std::move(arguments)) {
        for (const auto& [key, value] : environment) pairs_.push_back(key + "=" + value);
        for (auto& argument : arguments_) argv_.push_back(argument.data());
        argv_.push_back(nullptr);
        for (auto& pair : pairs_) envp_.push_back(pair.data());
        envp_.push_back(nullptr);
    }

    ExecArguments(const ExecArguments&) = delete;
    ExecArguments& operator=(const ExecArguments&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }
    const char* program() const { return argv_.front(); }

private:
    std::vector<std::string> arguments_;
    std::vector<std::string> pairs_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

} // namespace orvia::testing
