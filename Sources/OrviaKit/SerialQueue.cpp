#include "OrviaKit/SerialQueue.hpp"

#include <pthread.h>

#include <algorithm>
#include <future>

namespace orvia {

struct DispatchQueue::TimerState {
    Clock::time_point deadline;
    Duration interval;
    Job job;
    /// Its job waits in the line; it is not queued twice.
    bool queued = false;
};

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] {
        // The kernel keeps 15 bytes of a thread's name.
        ::pthread_setname_np(::pthread_self(), label_.substr(0, 15).c_str());
        loop();
    });
}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        if (isCurrent())
            thread_.detach();
        else
            thread_.join();
    }
}

void DispatchQueue::async(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void DispatchQueue::sync(Job job) {
    if (isCurrent()) {
        job();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            job();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

SerialQueue::Timer DispatchQueue::repeating(Duration delay, Duration interval, Job job) {
    // A zero interval would fire for ever without letting a job through.
    interval = std::max(interval, Duration(std::chrono::milliseconds(1)));
    auto state = std::make_shared<TimerState>(TimerState{Clock::now() + delay, interval, std::move(job)});
    {
        std::lock_guard lock(mutex_);
        timers_.push_back(state);
    }
    wake_.notify_one();
    return Timer(state);
}

std::shared_ptr<DispatchQueue::TimerState> DispatchQueue::nextTimer() {
    std::shared_ptr<TimerState> earliest;
    std::erase_if(timers_, [&](const std::weak_ptr<TimerState>& weak) {
        auto timer = weak.lock();
        if (!timer) return true;
        if (timer->queued) return false;
        if (!earliest || timer->deadline < earliest->deadline) earliest = timer;
        return false;
    });
    return earliest;
}

void DispatchQueue::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Due timers join the end of the line, so a stream of posted jobs
        // cannot starve them, nor they the jobs.
        auto now = Clock::now();
        for (auto timer = nextTimer(); timer && timer->deadline <= now; timer = nextTimer()) {
            timer->queued = true;
            jobs_.push_back([this, weak = std::weak_ptr<TimerState>(timer)] {
                auto live = weak.lock();
                if (!live) return;
                live->job();
                // The next deadline counts from this run, so a stall costs
                // the beats it swallowed instead of replaying them.
                std::lock_guard lock(mutex_);
                live->deadline = Clock::now() + live->interval;
                live->queued = false;
            });
        }
        if (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            continue;
        }
        if (auto timer = nextTimer())
            wake_.wait_until(lock, timer->deadline);
        else
            wake_.wait(lock);
    }
}

} // namespace orvia
