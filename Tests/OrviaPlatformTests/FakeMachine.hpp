#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "OrviaPlatform/LoginSession.hpp"
#include "OrviaPlatformTests/ScratchFolder.hpp"

// A made-up /sys and /proc tree in a temporary folder, for the readers that take a root directory.
class FakeMachineTree {
public:
    FakeMachineTree() = default;
    FakeMachineTree(const FakeMachineTree&) = delete;
    FakeMachineTree& operator=(const FakeMachineTree&) = delete;

    const std::filesystem::path& root() const { return folder_.path(); }

    // Writes each file relative to `folder` (itself relative to the root), as the kernel would: with a newline.
    FakeMachineTree& write(const std::string& folder, const std::map<std::string, std::string>& files) {
        for (const auto& [name, value] : files) {
            auto path = root() / folder / name;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary | std::ios::trunc) << value << "\n";
        }
        return *this;
    }

    FakeMachineTree& folder(const std::string& folder) {
        std::filesystem::create_directories(root() / folder);
        return *this;
    }

private:
    ScratchFolder folder_{"orvia-machine"};
};

// A login session that answers a fixed reading and counts the questions.
class FakeLoginSession : public orvia::LoginSession {
public:
    explicit FakeLoginSession(orvia::LoginSessionReading reading = {}) : reading_(reading) {}

    orvia::LoginSessionReading read(orvia::Date now) override {
        std::lock_guard lock(mutex_);
        ++reads_;
        lastNow_ = now;
        return reading_;
    }

    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    orvia::Date lastNow() const {
        std::lock_guard lock(mutex_);
        return lastNow_;
    }

private:
    mutable std::mutex mutex_;
    orvia::LoginSessionReading reading_;
    int reads_ = 0;
    orvia::Date lastNow_{};
};
