/*
 * Tests Outbox, which runs each posted send with up to a set number of attempts, logs a "label:
 * ..." line per outcome and pauses between attempts through an injected function. TestOutbox
 * records those pauses instead of sleeping, and its flush waits until the queue is empty. The
 * tests trace which outcomes end a send and which are retried, how Retry-After style data
 * lengthens a pause, how a clearance checked before each attempt drops a send, what flush(seconds)
 * waits for, and that the process can exit with sends still running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "OrviaRemote/Outbox.hpp"
#include "OrviaRemoteTests/FakeHTTPServer.hpp"
#include "OrviaRemoteTests/RemoteTestSupport.hpp"

namespace orvia {
namespace {

using testing::TestOutbox;

// A Response with the given status and body, wrapped as a Result.
HTTP::Result status(int code, std::string body = "") {
    return HTTP::Response{code, std::move(body)};
}
// A transport error carrying only the given text.
HTTP::Result failure(std::string text) {
    return HTTP::TransportError{std::move(text)};
}

// outcomes are what successive attempts return; lines and pauses are the log and pause sequence
// the outbox must produce.
struct RetryCase {
    const char* name;
    int attempts;
    std::vector<HTTP::Result> outcomes;
    std::vector<std::string> lines;
    std::vector<double> pauses;
};

class OutboxRetries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(OutboxRetries, LogsEachOutcomeAndPausesBetweenAttempts) {
    const auto& test = GetParam();
    TestOutbox box;
    // Shared and atomic because the attempt is copied into the outbox and runs on its sending
    // thread.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    auto outcomes = test.outcomes;
    box.outbox->post("x", test.attempts, [next, outcomes]() -> HTTP::Result {
        std::size_t index = (*next)++;
        // One call beyond the script throws, which shows up as an extra log line and fails the
        // case.
        if (index >= outcomes.size()) throw std::logic_error("called once too often");
        return outcomes[index];
    });
    ASSERT_TRUE(box.flush());
    EXPECT_EQ(box.lines(), test.lines);
    EXPECT_EQ(box.pauses(), test.pauses);
    // Attempts made are the scripted outcomes or the attempt budget, whichever is smaller, with a
    // budget of 0 counting as 1.
    EXPECT_EQ(next->load(), std::min(test.outcomes.size(), static_cast<std::size_t>(std::max(test.attempts, 1))));
}

std::string nonUTF8Cut() {
    // 199 letters and a two-byte "é": the first 200 bytes end inside it.
    return std::string(199, 'a') + "\xC3\xA9" + "tail";
}

// A 2xx logs "sent"; a transport error, 429, 5xx, 3xx, 1xx or status 0 is retried after 2 s; 404
// and 400 end the send with the start of the body, and a last failed attempt adds no summary line.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutboxRetries,
    ::testing::Values(
        RetryCase{"OneAttemptTransportError", 1, {failure("boom")}, {"x: boom, attempt 1/1"}, {}},
        RetryCase{"ZeroAttemptsMeansOne", 0, {failure("boom")}, {"x: boom, attempt 1/1"}, {}},
        RetryCase{"SentAtOnce", 3, {status(204)}, {"x: sent"}, {}},
        RetryCase{"ErrorThenSent", 3, {failure("boom"), status(200)}, {"x: boom, attempt 1/3", "x: sent"}, {2}},
        RetryCase{"TooManyRequestsIsRetried", 3, {status(429), status(201)}, {"x: HTTP 429, attempt 1/3", "x: sent"}, {2}},
        RetryCase{"NotFoundIsFinal", 3, {status(404, "not here")}, {"x: rejected (HTTP 404): not here"}, {}},
        RetryCase{"NotHTTPCountsAsZeroAndIsRetried",
                  2,
                  {status(0), status(0)},
                  {"x: HTTP 0, attempt 1/2", "x: HTTP 0, attempt 2/2"},
                  {2}},
        RetryCase{"ThreeFailuresTwoPausesNoFinalLine",
                  3,
                  {status(500), status(302), status(101)},
                  {"x: HTTP 500, attempt 1/3", "x: HTTP 302, attempt 2/3", "x: HTTP 101, attempt 3/3"},
                  {2, 2}},
        RetryCase{"RetryAfterIsHonoured",
                  2,
                  {status(429, R"({"ok":false,"parameters":{"retry_after":7}})"), status(200)},
                  {"x: HTTP 429, attempt 1/2", "x: sent"},
                  {7}},
        RetryCase{"RetryAfterCappedAt20",
                  2,
                  {status(429, R"({"parameters":{"retry_after":3600}})"), status(200)},
                  {"x: HTTP 429, attempt 1/2", "x: sent"},
                  {20}},
        RetryCase{"RetryAfterNeverBelowTheUsualPause",
                  2,
                  {status(429, R"({"parameters":{"retry_after":0}})"), status(200)},
                  {"x: HTTP 429, attempt 1/2", "x: sent"},
                  {2}},
        RetryCase{"RetryAfterOnlyCountsFor429",
                  2,
                  {status(500, R"({"parameters":{"retry_after":9}})"), status(200)},
                  {"x: HTTP 500, attempt 1/2", "x: sent"},
                  {2}},
        RetryCase{"RejectionShowsFirst200BytesAsValidText",
                  1,
                  {status(400, nonUTF8Cut())},
                  {"x: rejected (HTTP 400): " + std::string(199, 'a') + "\uFFFD"},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Outbox, AnAttemptThatThrowsCountsAsFailedAndTheSenderCarriesOn) {
    TestOutbox box;
    auto calls = std::make_shared<std::atomic<int>>(0);
    box.outbox->post("x", 2, [calls]() -> HTTP::Result {
        // The exception's text never reaches the log; the attempt is logged as an unexpected
        // failure and the next one runs.
        if ((*calls)++ == 0) throw std::runtime_error("secret detail");
        return HTTP::Response{200, ""};
    });
    ASSERT_TRUE(box.flush());
    EXPECT_EQ(box.lines(), (std::vector<std::string>{"x: unexpected failure, attempt 1/2", "x: sent"}));
}

// The clearance is asked before each attempt, after the pause: a send it
// stops is dropped with one line, whether it was still waiting for its first
// try or for a retry, and flush does not wait for it.
TEST(Outbox, ASendIsDroppedAtTheFirstAttemptItsClearanceRefuses) {
    struct Case {
        const char* name;
        /// Attempts made before the clearance ends; it ends during the last.
        std::size_t clearedAttempts;
        std::vector<std::string> lines;
        std::vector<double> pauses;
    };
    const Case cases[] = {
        {"refused before the first try", 0, {"x: attempt 1/3 dropped, its settings are refused"}, {}},
        {"refused while the first try met 429",
         1,
         {"x: HTTP 429, attempt 1/3", "x: attempt 2/3 dropped, its settings are refused"},
         {2}},
        {"refused during the second try",
         2,
         {"x: HTTP 429, attempt 1/3", "x: HTTP 500, attempt 2/3", "x: attempt 3/3 dropped, its settings are refused"},
         {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestOutbox box;
        // Cleared from the start only when at least one attempt should run.
        auto cleared = std::make_shared<std::atomic<bool>>(c.clearedAttempts > 0);
        auto calls = std::make_shared<std::atomic<std::size_t>>(0);
        box.outbox->setClearance([cleared] { return cleared->load(); });
        // The attempt clears the flag during its own run once its call count reaches last; it
        // answers 429 first and 500 after, both retried.
        box.outbox->post("x", 3, [cleared, calls, last = c.clearedAttempts]() -> HTTP::Result {
            if (++*calls == last) *cleared = false;
            return *calls == 1 ? status(429) : status(500);
        });
        ASSERT_TRUE(box.flush());
        // Exactly the cleared attempts ran; the one refused afterwards never called the attempt.
        EXPECT_EQ(calls->load(), c.clearedAttempts);
        EXPECT_EQ(box.lines(), c.lines);
        EXPECT_EQ(box.pauses(), c.pauses);
    }
}

TEST(Outbox, AClearanceThatThrowsDropsTheSend) {
    TestOutbox box;
    auto calls = std::make_shared<std::atomic<int>>(0);
    // A clearance that throws counts as a refusal, so the first attempt is dropped.
    box.outbox->setClearance([]() -> bool { throw std::runtime_error("cannot tell"); });
    box.outbox->post("x", 3, [calls]() -> HTTP::Result {
        ++*calls;
        return HTTP::Response{200, ""};
    });
    ASSERT_TRUE(box.flush());
    EXPECT_EQ(calls->load(), 0);
    EXPECT_EQ(box.lines(), (std::vector<std::string>{"x: attempt 1/3 dropped, its settings are refused"}));
}

TEST(Outbox, FlushOnAnIdleOutboxIsTrueAtOnce) {
    TestOutbox box;
    auto started = std::chrono::steady_clock::now();
    // With nothing queued, flush returns true at once, whatever its limit.
    EXPECT_TRUE(box.outbox->flush(0));
    EXPECT_TRUE(box.outbox->flush(30));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
}

// A send that blocks until the test opens the gate.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    // done, when given, is set only after the gate opens, so it shows the send ran to its end.
    Outbox::Attempt attempt(std::shared_ptr<std::atomic<bool>> done = nullptr) {
        return [this, done]() -> HTTP::Result {
            std::unique_lock lock(mutex);
            opened.wait(lock, [this] { return open; });
            if (done) *done = true;
            return HTTP::Response{200, ""};
        };
    }
};

TEST(Outbox, FlushWaitsOnlyUntilItsDeadlineAndCancelsNothing) {
    TestOutbox box;
    Gate gate;
    box.outbox->post("x", 1, gate.attempt());
    EXPECT_FALSE(box.outbox->flush(0));
    // Both flushes give up while the send is blocked, and neither cancels it: it still completes
    // once released.
    EXPECT_FALSE(box.outbox->flush(0.05));
    gate.release();
    EXPECT_TRUE(box.flush());
    EXPECT_EQ(box.lines(), std::vector<std::string>{"x: sent"});
}

TEST(Outbox, FlushRightAfterPostWaitsForThatSend) {
    TestOutbox box;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Flushing just after posting must count this send even before the sending thread picks it up.
    box.outbox->post("x", 1, [done]() -> HTTP::Result {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        *done = true;
        return HTTP::Response{200, ""};
    });
    EXPECT_TRUE(box.outbox->flush(5));
    EXPECT_TRUE(done->load());
}

TEST(Outbox, FlushAlsoWaitsForSendsPostedWhileItWaits) {
    TestOutbox box;
    Gate first, second;
    auto secondDone = std::make_shared<std::atomic<bool>>(false);
    box.outbox->post("a", 1, first.attempt());
    std::atomic<bool> flushed{false};
    // The short sleep lets the flush start waiting before the second send is posted.
    std::thread waiter([&] { flushed = box.outbox->flush(5); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    box.outbox->post("b", 1, second.attempt(secondDone));
    first.release();
    ASSERT_TRUE(testing::eventually([&] { return !box.lines().empty(); }));
    // The first is sent; the flush still waits for the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After the first send is logged and a further wait, the flush is still held by the second.
    EXPECT_FALSE(flushed.load());
    second.release();
    waiter.join();
    EXPECT_TRUE(flushed.load());
    EXPECT_TRUE(secondDone->load());
}

TEST(Outbox, ThePauseBetweenAttemptsIsTwoRealSeconds) {
    auto recording = std::make_shared<testing::Recording>();
    // Outbox::sleepFor gives real pauses.
    auto outbox = Outbox::make({TestOutbox::logInto(recording), Outbox::sleepFor});
    auto started = std::chrono::steady_clock::now();
    // Two 503 answers: one 2 s pause between them, none after the last, and two log lines.
    outbox->post("x", 2, [] { return HTTP::Result{HTTP::Response{503, ""}}; });
    ASSERT_TRUE(outbox->flush(10));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(elapsed, 2.0);
    EXPECT_LT(elapsed, 3.5);
    EXPECT_EQ(recording->logged().size(), 2u);
}

TEST(Outbox, LogFunctionCanBeReplacedBeforeSending) {
    TestOutbox box;
    auto other = std::make_shared<testing::Recording>();
    // Once replaced, the log goes only to the new function, so the box's own recording stays
    // empty.
    box.outbox->setLog(TestOutbox::logInto(other));
    box.outbox->post("x", 1, [] { return HTTP::Result{HTTP::Response{200, ""}}; });
    ASSERT_TRUE(box.flush());
    EXPECT_TRUE(box.lines().empty());
    EXPECT_EQ(other->logged(), std::vector<std::string>{"x: sent"});
}

} // namespace
} // namespace orvia

namespace orvia {
namespace {

// The programs end with senders still running; what those senders touch
// (the shared outbox, the HTTP library) must still be there while the
// process winds down.
TEST(OutboxDeathTest, EndingTheProcessWithASenderInFlightIsClean) {
    // The threadsafe style re-executes the test binary for the death test, which suits a child
    // that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaks the slow server so it is never torn down, posts four sends that will each be
    // mid-request, then exits after 100 ms; it must end with code 0, and any stderr text is
    // accepted.
    EXPECT_EXIT(
        {
            testing::FakeHTTPServer* slow = new testing::FakeHTTPServer([](const testing::FakeRequest&) {
                // Holding each answer 300 ms keeps the sends in flight when the child exits.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return testing::FakeResponse{500, ""};
            });
            auto outbox = Outbox::shared();
            outbox->setLog([](const std::string&) {});
            for (int n = 0; n < 4; ++n)
                outbox->post("x", 3, [url = slow->base() + "/x"] {
                    return HTTP::send(HTTP::jsonRequest(url, Json::object(), 5));
                });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace orvia
