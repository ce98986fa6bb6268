#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>

class QThreadPool;

namespace orvia {

/// The application's own pool of worker threads. It is never destroyed, so
/// quitting never waits for a hung service or a long tool run; the global
/// pool would be waited for when the application object goes.
QThreadPool& backgroundPool();

/// Runs jobs one after another, in the order given, on the background pool.
/// Each worker is one FIFO: jobs of two workers may run at the same time.
class SerialWorker {
public:
    using Job = std::function<void()>;

    SerialWorker();
    /// Returns at once; the job runs after every job given before it.
    void enqueue(Job job) const;

private:
    struct Queue {
        std::mutex mutex;
        std::deque<Job> jobs;
        bool draining = false;
    };
    static void drain(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_;
};

/// Carries results from worker threads back to one object's thread as queued
/// calls. Once the receiver detaches (when it is being destroyed), later
/// results are dropped; results already posted go with the receiver's events.
class MainThreadInbox {
public:
    explicit MainThreadInbox(QObject* receiver) : receiver_(receiver) {}

    /// Safe from any thread.
    void post(std::function<void()> call);
    /// Called on the receiver's thread before it goes away.
    void detach();

private:
    std::mutex mutex_;
    QObject* receiver_;
};

} // namespace orvia
