#pragma once

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "OrviaKit/SerialQueue.hpp"

namespace orvia::testing {

/// A serial queue without a thread: posted jobs wait until the test runs
/// them, and timers fire only when the test moves the queue's clock on.
class ManualQueue final : public SerialQueue {
public:
    void async(Job job) override { jobs_.push_back(std::move(job)); }

    /// Runs what was posted before, then `job`, as the real queue would.
    void sync(Job job) override {
        runPending();
        job();
    }

    Timer repeating(Duration delay, Duration interval, Job job) override {
        auto state = std::make_shared<State>(State{now_ + delay, std::max(interval, Duration(1)), std::move(job)});
        timers_.push_back(state);
        return Timer(state);
    }

    Clock::time_point now() const override { return now_; }
    bool isCurrent() const override { return true; }

    /// Runs posted jobs, and the jobs they post, until none is left.
    void runPending() {
        while (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            job();
        }
    }

    /// Moves the clock on by `step`, firing each timer deadline on the way
    /// in time order (a timer fires once per deadline it passes, as a queue
    /// that is never busy would), and running posted jobs in between.
    void advance(Duration step) {
        runPending();
        auto end = now_ + step;
        while (true) {
            auto timer = earliest();
            if (!timer || timer->deadline > end) break;
            now_ = std::max(now_, timer->deadline);
            // After a jump the missed deadlines fold into this one firing.
            timer->deadline = std::max(timer->deadline + timer->interval, now_ + timer->interval);
            ++timerRuns_;
            timer->job();
            runPending();
        }
        now_ = end;
    }

    /// Moves the clock without firing anything: a queue that was stalled.
    void jump(Duration step) { now_ += step; }

    std::size_t pendingJobs() const { return jobs_.size(); }
    /// How many times timers have fired: the wake-ups a real queue would have had.
    std::size_t timerRuns() const { return timerRuns_; }

private:
    struct State {
        Clock::time_point deadline;
        Duration interval;
        Job job;
    };

    std::shared_ptr<State> earliest() {
        std::shared_ptr<State> found;
        std::erase_if(timers_, [&](const std::weak_ptr<State>& weak) {
            auto timer = weak.lock();
            if (!timer) return true;
            if (!found || timer->deadline < found->deadline) found = timer;
            return false;
        });
        return found;
    }

    Clock::time_point now_{};
    std::size_t timerRuns_ = 0;
    std::deque<Job> jobs_;
    std::vector<std::weak_ptr<State>> timers_;
};

} // namespace orvia::testing
