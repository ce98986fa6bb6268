#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "OrviaKit/UnixSocketIO.hpp"

using namespace orvia;
using UnixSocketIO::FileDescriptor;

namespace {

struct SocketPair {
    FileDescriptor reader;
    FileDescriptor writer;

    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        reader = FileDescriptor(fds[0]);
        writer = FileDescriptor(fds[1]);
    }
};

} // namespace

TEST(UnixSocketIO, ReadLine) {
    const std::string big(UnixSocketIO::maxLineBytes - 1, 'a');
    const std::string full(UnixSocketIO::maxLineBytes, 'a');
    struct Case {
        const char* name;
        std::string sent; // written, then the writer closes
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"one line", "hello\n", "hello"},
        {"empty line is a line", "\n", ""},
        {"bytes after the newline dropped", "hello\nworld\n", "hello"},
        {"no newline before end of stream", "partial", "partial"},
        {"nothing before end of stream", "", std::nullopt},
        {"newline in a later block", std::string(70'000, 'b') + "\nrest", std::string(70'000, 'b')},
        {"largest line", big + "\n", big},
        {"limit reached without a newline", full, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        // Large lines do not fit the socket buffer: write while reading.
        std::thread writer([&] {
            UnixSocketIO::writeAll(pair.writer.get(), c.sent);
            pair.writer.reset();
        });
        auto line = UnixSocketIO::readLine(pair.reader.get());
        pair.reader.reset(); // unblocks a writer still sending past the limit
        writer.join();
        EXPECT_EQ(line, c.expected);
    }
}

TEST(UnixSocketIO, ReadTimeOutHandsOnWhatArrived) {
    SocketPair pair;
    UnixSocketIO::setTimeout(pair.reader.get(), 0.2);
    ASSERT_TRUE(UnixSocketIO::writeAll(pair.writer.get(), "cut sh"));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(UnixSocketIO::readLine(pair.reader.get()), "cut sh");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(UnixSocketIO, AnInterruptedReadGoesOnWithWhatIsLeftOfItsTimeOut) {
    // A handler installed without SA_RESTART interrupts the read as a stop
    // and continue does: the read fails with EINTR instead of going on.
    struct sigaction interrupt {};
    interrupt.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &previous), 0);
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        std::optional<std::string> sent; // after half a second of interruptions
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"the line comes while interrupted", "late line\n", "late line"},
        // Interrupted every 50 ms for three seconds: a read that started its
        // 0.8 s again after each interruption would still be waiting.
        {"nothing comes", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        UnixSocketIO::setTimeout(pair.reader.get(), 0.8);
        std::promise<pthread_t> reader;
        auto line = std::async(std::launch::async, [&] {
            reader.set_value(::pthread_self());
            auto started = Clock::now();
            auto read = UnixSocketIO::readLine(pair.reader.get());
            return std::pair{read, Clock::now() - started};
        });
        const pthread_t thread = reader.get_future().get();
        for (int round = 0; round < 60 && line.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
             ++round) {
            ::pthread_kill(thread, SIGUSR1);
            if (round == 10 && c.sent) {
                EXPECT_TRUE(UnixSocketIO::writeAll(pair.writer.get(), *c.sent));
            }
        }
        auto [read, took] = line.get();
        EXPECT_EQ(read, c.expected);
        if (!c.sent) {
            EXPECT_GE(took, std::chrono::milliseconds(700));
            EXPECT_LT(took, std::chrono::milliseconds(2500));
        }
    }
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(UnixSocketIO, WriteToGonePeerFailsWithoutSignal) {
    SocketPair pair;
    pair.reader.reset();
    // SIGPIPE would end this test process.
    EXPECT_FALSE(UnixSocketIO::writeAll(pair.writer.get(), "anyone?\n"));
    EXPECT_TRUE(UnixSocketIO::writeAll(pair.writer.get(), ""));
}
