#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "TestSupport/Eventually.hpp"

namespace orvia::testing {

/// Makes a FIFO at `path` (its folders too), where a file is expected.
inline void makeFifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

/// Runs `action` on its own thread and hands back its result or exception.
/// When it has not returned within `limit`, the test fails and the FIFO at
/// `fifo` is opened from the other side for a moment, so an open or read
/// blocked on it ends and the test fails instead of hanging.
template <typename Action>
auto withoutWaitingOn(const std::filesystem::path& fifo, Action action,
                      std::chrono::milliseconds limit = patience) -> decltype(action()) {
    auto result = std::async(std::launch::async, std::move(action));
    if (result.wait_for(limit) == std::future_status::timeout) {
        ADD_FAILURE() << "blocked on the FIFO " << fifo;
        // O_RDWR never blocks and stands for both a reader and a writer.
        int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (fd >= 0) ::close(fd);
    }
    return result.get();
}

} // namespace orvia::testing
