#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

/// The helper's log: each message on one line after the time in UTC, whole
/// seconds ("2026-05-01T07:30:00Z deferred …"). systemd appends the helper's
/// output to its log file, which the helper moves aside (one older
/// generation, ".1") once it is larger than `rotationBound`, as the service
/// does with its journal.
class HelperLog {
public:
    using Clock = std::function<Date()>;
    /// Receives each finished line, newline included.
    using Sink = std::function<void(const std::string& line)>;

    static constexpr std::uintmax_t rotationBound = 5'242'880;

    HelperLog(Clock clock, Sink sink) : clock_(std::move(clock)), sink_(std::move(sink)) {}

    /// The wall clock, and standard output flushed after every line; a log
    /// file above the bound is rotated before a line is written.
    static HelperLog standardOutput();

    /// Moves the log file that standard output (and standard error, when it
    /// goes to the same file) writes to aside once it is above `bound`, and
    /// goes on in a new one.
    static void rotateStandardOutput(std::uintmax_t bound);

    /// Control characters in the message (other programs' errors, logind's
    /// reasons) are written escaped, so each entry stays one line.
    void operator()(const std::string& message) const {
        sink_(formatISODate(clock_()) + " " + UnicodeText::controlsEscaped(message) + "\n");
    }

private:
    Clock clock_;
    Sink sink_;
};

} // namespace orvia
