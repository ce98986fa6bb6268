#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "OrviaCore/ISODate.hpp"
#include "OrviaRemote/HTTP.hpp"

namespace orvia {

/// Sends the channels' requests in the background with a fixed retry policy
/// and one log line per outcome, and lets the service wait before sleep
/// until everything queued has gone out. Each process uses `shared()`; tests
/// make their own to capture lines and skip the real pauses.
class Outbox : public std::enable_shared_from_this<Outbox> {
public:
    /// Takes one line of text; must be safe to call from any thread.
    using Log = std::function<void(const std::string& line)>;
    /// Blocks the calling thread for the given number of seconds.
    using Pause = std::function<void(TimeInterval seconds)>;
    /// Performs one request; called anew for every attempt.
    using Attempt = std::function<HTTP::Result()>;
    /// Whether sends may still go out; must be safe to call from any thread.
    using Clearance = std::function<bool()>;

    struct Options {
        Log log = writeToStandardOutput;
        Pause pause = sleepFor;
    };

    /// Seconds between two attempts.
    static constexpr TimeInterval retryPause = 2;
    /// The longest wait a 429 answer's "retry_after" may ask for.
    static constexpr TimeInterval longestRetryAfter = 20;

    /// The process-wide outbox. It is never destroyed, so senders still
    /// running when the process ends touch nothing that is gone.
    static std::shared_ptr<Outbox> shared();

    static std::shared_ptr<Outbox> make();
    static std::shared_ptr<Outbox> make(Options options);

    /// Returns at once; `attempts` is at least 1. The send is counted as
    /// pending before this returns, so a later `flush` waits for it.
    void post(std::string label, int attempts, Attempt send);

    /// Waits up to `timeout` seconds until no send is pending; true when
    /// every send finished in time. Cancels nothing.
    bool flush(TimeInterval timeout);

    /// The log function; set it before the first send.
    void setLog(Log log);
    /// Asked before every attempt of every send: a send it stops is dropped,
    /// with one log line, whatever attempts it had left. Set it before the
    /// first send; without one, every attempt is made.
    void setClearance(Clearance clearance);
    /// Writes one line through the log function.
    void log(const std::string& line) const;

    /// One line on standard output, written with one system call.
    static void writeToStandardOutput(const std::string& line);
    static void sleepFor(TimeInterval seconds);

    explicit Outbox(Options options);

private:
    void run(const std::string& label, int attempts, const Attempt& send);
    void leave();
    bool cleared() const;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t pending_ = 0;
    Log log_;
    Pause pause_;
    Clearance clearance_;
};

} // namespace orvia
