#include <gtest/gtest.h>

#include <thread>

#include "FilesTestSupport.hpp"
#include "OrviaFiles/FileAppend.hpp"
#include "TestSupport/FifoGuard.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(FileAppend, CreatesThenAppendsWithoutTruncating) {
    TemporaryDirectory home;
    const fs::path journal = home.path() / "journal.jsonl";
    {
        ScopedUmask umask(022);
        FileAppend::append(journal, "one\n");
    }
    EXPECT_EQ(permissionBits(journal), 0600u);
    FileAppend::append(journal, "two\n", 0644);
    EXPECT_EQ(readFile(journal), "one\ntwo\n");
    EXPECT_EQ(permissionBits(journal), 0600u); // an existing file keeps its mode

    ScopedUmask umask(022);
    FileAppend::append(home.path() / "log", "x", 0666);
    EXPECT_EQ(permissionBits(home.path() / "log"), 0644u);
}

// Writers in several threads (or processes) each land their lines whole.
TEST(FileAppend, ConcurrentAppendsLandWhole) {
    TemporaryDirectory home;
    const fs::path journal = home.path() / "journal.jsonl";
    const std::string line = std::string(1000, 'a') + "\n";
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) FileAppend::append(journal, line);
        });
    for (auto& writer : writers) writer.join();
    const std::string bytes = readFile(journal);
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += line;
    EXPECT_EQ(bytes, expected);
}

TEST(FileAppend, RefusesWhatIsNoRegularFile) {
    TemporaryDirectory home;
    const fs::path fifo = home.path() / "fifo";
    makeFifo(fifo);
    fs::create_directories(home.path() / "folder");
    for (const fs::path& path : {fifo, home.path() / "folder", home.path() / "absent/f"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(withoutWaitingOn(fifo, [&] { FileAppend::append(path, "x"); }), std::system_error);
    }

    // With a reader on the other end the FIFO is still refused, and gets nothing.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_THROW(withoutWaitingOn(fifo, [&] { FileAppend::append(fifo, "x"); }), std::system_error);
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0);
    ::close(reader);
}

// The descriptor a program gets as its output: a FIFO in the log's place is
// refused at once, and the file itself is appended to and blocks as usual.
TEST(FileAppend, OpenRefusesAFifoAndHandsOverAnOrdinaryDescriptor) {
    TemporaryDirectory home;
    const fs::path fifo = home.path() / "fifo";
    makeFifo(fifo);
    EXPECT_THROW(withoutWaitingOn(fifo, [&] { FileAppend::open(fifo); }), std::system_error);

    const fs::path log = home.path() / "orviad.log";
    FileAppend::append(log, "earlier\n");
    FileDescriptor fd = FileAppend::open(log);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_NE(flags & O_APPEND, 0);
    ASSERT_EQ(::write(fd.get(), "later\n", 6), 6);
    EXPECT_EQ(readFile(log), "earlier\nlater\n");
}
