#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvia {

/// A place where jobs run one at a time, in the order they were posted, with
/// repeating timers on the monotonic clock. The service and the helper each do
/// all their work on one; tests drive a manual one instead of a thread.
class SerialQueue {
public:
    using Job = std::function<void()>;
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::nanoseconds;

    /// A repeating timer; it stops when cancelled or when the last copy of
    /// its handle is destroyed.
    class Timer {
    public:
        Timer() = default;
        explicit Timer(std::shared_ptr<void> state) : state_(std::move(state)) {}
        void cancel() { state_.reset(); }
        bool active() const { return state_ != nullptr; }

    private:
        std::shared_ptr<void> state_;
    };

    virtual ~SerialQueue() = default;

    /// Runs `job` after everything posted before it; returns at once.
    virtual void async(Job job) = 0;

    /// Runs `job` on the queue, after everything posted before it, and waits
    /// for it. Called on the queue itself, runs `job` at once.
    virtual void sync(Job job) = 0;

    /// Runs `job` on the queue first after `delay`, then every `interval`.
    /// Each deadline counts from the end of the previous run, so when the
    /// queue was busy past several deadlines the job runs once: missed beats
    /// are not caught up.
    virtual Timer repeating(Duration delay, Duration interval, Job job) = 0;

    /// The queue's idea of now, on which its timers run.
    virtual Clock::time_point now() const = 0;

    /// Whether the caller runs on this queue.
    virtual bool isCurrent() const = 0;
};

/// The real queue: one thread, named after the queue's label, running posted
/// jobs and due timers in order. The thread ends when the queue is destroyed;
/// jobs still waiting then are dropped.
class DispatchQueue final : public SerialQueue {
public:
    explicit DispatchQueue(std::string label);
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;
    ~DispatchQueue() override;

    void async(Job job) override;
    void sync(Job job) override;
    Timer repeating(Duration delay, Duration interval, Job job) override;
    Clock::time_point now() const override { return Clock::now(); }
    bool isCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }

    const std::string& label() const { return label_; }

private:
    struct TimerState;

    void loop();
    /// The live timer with the earliest deadline whose job is not already
    /// waiting, dropping cancelled ones. Holds `mutex_`.
    std::shared_ptr<TimerState> nextTimer();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<std::weak_ptr<TimerState>> timers_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace orvia
