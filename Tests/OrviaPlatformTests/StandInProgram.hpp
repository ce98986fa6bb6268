#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OrviaAgents/ShellQuote.hpp"

namespace orvia::testing {

/// A stand-in for a system program (systemctl, pkexec): a shell script that
/// records the arguments of every call, then runs `body` (nothing by default,
/// so it succeeds).
class StandInProgram {
public:
    StandInProgram(const std::filesystem::path& folder, const std::string& name, const std::string& body = "")
        : path_(folder / name), record_(folder / (name + ".calls")) {
        std::filesystem::create_directories(folder);
        // Arguments end with \037 and calls with \036: arguments may hold newlines.
        std::ofstream(path_) << "#!/bin/sh\n"
                                "for argument in \"$@\"; do printf '%s\\037' \"$argument\"; done >> "
                             << shellQuote(record_.string()) << "\nprintf '\\036' >> " << shellQuote(record_.string())
                             << "\n" << body << "\n";
        ::chmod(path_.c_str(), 0755);
    }

    const std::filesystem::path& path() const { return path_; }

    /// The arguments of each call so far, in order.
    std::vector<std::vector<std::string>> calls() const {
        std::ifstream in(record_, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::vector<std::string>> calls;
        std::vector<std::string> arguments;
        std::string argument;
        for (char c : text) {
            if (c == '\037') {
                arguments.push_back(argument);
                argument.clear();
            } else if (c == '\036') {
                calls.push_back(arguments);
                arguments.clear();
            } else {
                argument += c;
            }
        }
        return calls;
    }

private:
    std::filesystem::path path_;
    std::filesystem::path record_;
};

} // namespace orvia::testing
