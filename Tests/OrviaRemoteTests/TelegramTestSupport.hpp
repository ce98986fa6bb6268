#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "OrviaCore/ISODate.hpp"
#include "OrviaRemote/TelegramChannel.hpp"
#include "OrviaRemoteTests/FakeTelegram.hpp"
#include "OrviaRemoteTests/RemoteTestSupport.hpp"

namespace orvia::testing {

inline constexpr int64_t chat = 42;
/// The local clock of the channel under test, in Unix seconds.
inline constexpr int64_t nowSeconds = 1'700'000'000;

/// The channel's uptime: it stands still unless a test moves it, and each
/// pause after a failed poll moves it as far as the pause lasts.
struct ManualUptime {
    std::atomic<int64_t> nanoseconds{0};

    void pass(TimeInterval seconds) { nanoseconds += static_cast<int64_t>(seconds * 1e9); }
    BootClock::time_point now() const { return BootClock::time_point(BootClock::duration(nanoseconds.load())); }
};

/// A channel bound to chat 42 of a fake bot API, with its own outbox.
struct TelegramFixture {
    FakeTelegram telegram;
    TestOutbox box;
    std::shared_ptr<ManualUptime> uptime = std::make_shared<ManualUptime>();
    std::shared_ptr<TelegramChannel> channel = make(FakeTelegram::token);

    explicit TelegramFixture(double longestHold = 1.0) : telegram(longestHold) {}
    ~TelegramFixture() {
        if (channel) channel->stop();
    }

    /// `afterPause` runs on the polling thread after each pause; it may
    /// outlive the test.
    std::shared_ptr<TelegramChannel> make(const std::string& token, std::function<void()> afterPause = {}) {
        auto pause = [record = box.pause(), uptime = uptime, afterPause](TimeInterval seconds) {
            record(seconds);
            uptime->pass(seconds);
            if (afterPause) afterPause();
        };
        return TelegramChannel::make(token, chat,
                                     {telegram.base(), box.outbox, pause,
                                      [] { return dateFromSeconds(static_cast<double>(nowSeconds)); },
                                      [uptime = uptime] { return uptime->now(); }});
    }

    /// Waits for every posted send, then gives the calls of `method`.
    std::vector<FakeTelegram::Call> sent(const std::string& method = "sendMessage") {
        box.flush();
        return telegram.calls(method);
    }
};

} // namespace orvia::testing
