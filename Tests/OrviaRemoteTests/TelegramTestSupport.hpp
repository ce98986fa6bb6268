#pragma once

#include <memory>

#include "OrviaCore/ISODate.hpp"
#include "OrviaRemote/TelegramChannel.hpp"
#include "OrviaRemoteTests/FakeTelegram.hpp"
#include "OrviaRemoteTests/RemoteTestSupport.hpp"

namespace orvia::testing {

inline constexpr int64_t chat = 42;
/// The local clock of the channel under test, in Unix seconds.
inline constexpr int64_t nowSeconds = 1'700'000'000;

/// A channel bound to chat 42 of a fake bot API, with its own outbox.
struct TelegramFixture {
    FakeTelegram telegram;
    TestOutbox box;
    std::shared_ptr<TelegramChannel> channel = make(FakeTelegram::token);

    explicit TelegramFixture(double longestHold = 1.0) : telegram(longestHold) {}
    ~TelegramFixture() {
        if (channel) channel->stop();
    }

    std::shared_ptr<TelegramChannel> make(const std::string& token) {
        return TelegramChannel::make(token, chat,
                                     {telegram.base(), box.outbox, box.pause(),
                                      [] { return dateFromSeconds(static_cast<double>(nowSeconds)); }});
    }

    /// Waits for every posted send, then gives the calls of `method`.
    std::vector<FakeTelegram::Call> sent(const std::string& method = "sendMessage") {
        box.flush();
        return telegram.calls(method);
    }
};

} // namespace orvia::testing
