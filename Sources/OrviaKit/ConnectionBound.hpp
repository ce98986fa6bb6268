#pragma once

#include <atomic>
#include <cstddef>

namespace orvia {

/// How many connections a socket server holds open at once, so that no
/// number of clients can take the descriptors the rest of its process needs
/// (its files, /proc reads, D-Bus, the phone's HTTP connections, child
/// programs' pipes), and how many it closed at once for the bound. Safe from
/// any thread.
class ConnectionBound {
public:
    /// Descriptors kept for everything but the connections, at the least.
    static constexpr std::size_t reservedDescriptors = 256;
    /// What one connection may hold: its own and the duplicate that watches
    /// for its peer hanging up.
    static constexpr std::size_t descriptorsPerConnection = 2;
    /// The most connections at any limit: each is polled on every round.
    static constexpr std::size_t maxConnections = 4096;
    /// The fewest, however low the limit.
    static constexpr std::size_t minConnections = 8;

    explicit ConnectionBound(std::size_t most) : most_(most) {}

    /// The bound for a process that may hold `openFileLimit` descriptors:
    /// a quarter of them, and at least `reservedDescriptors`, stay for its
    /// own work; at 1,024 that is 384 connections.
    static std::size_t forOpenFileLimit(std::size_t openFileLimit);
    /// The bound for this process's soft limit of open files as it is now.
    static std::size_t forThisProcess();

    std::size_t most() const noexcept { return most_; }
    /// Counts one connection closed at once because the bound was reached.
    void turnedAway() noexcept { turnedAway_.fetch_add(1, std::memory_order_relaxed); }
    /// How many were closed so since the server started.
    std::size_t turnedAwayCount() const noexcept { return turnedAway_.load(std::memory_order_relaxed); }

private:
    std::size_t most_;
    std::atomic<std::size_t> turnedAway_{0};
};

} // namespace orvia
