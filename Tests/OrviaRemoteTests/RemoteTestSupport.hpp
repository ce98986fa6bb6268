#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OrviaRemote/Outbox.hpp"
#include "OrviaRemote/RemoteChannel.hpp"
#include "TestSupport/Eventually.hpp"

namespace orvia::testing {

/// Lines and pauses that a channel or an outbox asked for, shared with
/// threads that may outlive the test.
struct Recording {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<double> pauses;

    std::vector<std::string> logged() {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::vector<double> paused() {
        std::lock_guard lock(mutex);
        return pauses;
    }
};

/// An outbox of its own whose lines are captured and whose pauses are
/// recorded and last only a few milliseconds.
struct TestOutbox {
    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    std::shared_ptr<Outbox> outbox = Outbox::make({logInto(recording), pauseInto(recording)});

    static Outbox::Log logInto(std::shared_ptr<Recording> recording) {
        return [recording](const std::string& line) {
            std::lock_guard lock(recording->mutex);
            recording->lines.push_back(line);
        };
    }
    /// Records the pause and sleeps briefly, so a failing loop does not spin.
    static Outbox::Pause pauseInto(std::shared_ptr<Recording> recording) {
        return [recording](double seconds) {
            {
                std::lock_guard lock(recording->mutex);
                recording->pauses.push_back(seconds);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
    }
    Outbox::Pause pause() const { return pauseInto(recording); }

    std::vector<std::string> lines() const { return recording->logged(); }
    std::vector<double> pauses() const { return recording->paused(); }
    bool flush(double seconds = 10) const { return outbox->flush(seconds); }
};

/// Commands a channel handed on, with their reply functions. Held by
/// `std::shared_ptr`: a polling thread may hand on a command after the test.
struct CommandLog : std::enable_shared_from_this<CommandLog> {
    struct Entry {
        std::string text;
        RemoteChannel::Reply reply;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    RemoteChannel::CommandHandler handler() {
        return [self = shared_from_this()](const std::string& text, RemoteChannel::Reply reply) {
            std::lock_guard lock(self->mutex);
            self->entries.push_back({text, std::move(reply)});
        };
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex);
        std::vector<std::string> all;
        for (const auto& entry : entries) all.push_back(entry.text);
        return all;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return entries.size();
    }
    RemoteChannel::Reply reply(std::size_t index) {
        std::lock_guard lock(mutex);
        return entries.at(index).reply;
    }
};

} // namespace orvia::testing
