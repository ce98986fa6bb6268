#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "OrviaPlatformTests/ScratchFolder.hpp"

// A made-up /proc tree in a temporary folder, for the readers that take a root directory.
// Its pids lie above the kernel's highest possible pid (4194304), so even a stray real
// signal to one of them reaches nobody.
class FakeProcTree {
public:
    static constexpr int32_t firstPID = 5'000'000;

    struct Process {
        int32_t pid;
        std::string name;
        int32_t ppid;
        std::optional<std::string> exe = std::nullopt;
        std::optional<std::string> cwd = std::nullopt;
        std::vector<std::string> arguments = {};
    };

    FakeProcTree() { std::filesystem::create_directories(root() / "proc"); }
    FakeProcTree(const FakeProcTree&) = delete;
    FakeProcTree& operator=(const FakeProcTree&) = delete;

    const std::filesystem::path& root() const { return folder_.path(); }

    // Writes comm and stat the way the kernel does, the exe and cwd links when given, and
    // cmdline (each argument ended by a zero byte) when there are arguments.
    void add(const Process& process) {
        write(process.pid, "comm", process.name + "\n");
        write(process.pid, "stat",
              std::to_string(process.pid) + " (" + process.name + ") S " + std::to_string(process.ppid) +
                  " 1 1 0 -1 4194304 97 0 0 0 0 0 0 0 20 0 1 0 52702 3133440 387\n");
        if (process.exe) link(process.pid, "exe", *process.exe);
        if (process.cwd) link(process.pid, "cwd", *process.cwd);
        if (!process.arguments.empty()) {
            std::string cmdline;
            for (const auto& argument : process.arguments) cmdline += argument + '\0';
            write(process.pid, "cmdline", cmdline);
        }
    }

    void write(int32_t pid, const std::string& entry, const std::string& contents) {
        std::filesystem::create_directories(folder(pid));
        std::ofstream(folder(pid) / entry, std::ios::binary | std::ios::trunc) << contents;
    }

    void link(int32_t pid, const std::string& entry, const std::string& target) {
        std::filesystem::create_directories(folder(pid));
        std::error_code ignored;
        std::filesystem::remove(folder(pid) / entry, ignored);
        std::filesystem::create_symlink(target, folder(pid) / entry);
    }

    std::filesystem::path folder(int32_t pid) const { return root() / "proc" / std::to_string(pid); }

private:
    ScratchFolder folder_{"orvia-proc"};
};

/// The first pid of a fake tree, short enough for tables of cases.
inline constexpr int32_t P = FakeProcTree::firstPID;
