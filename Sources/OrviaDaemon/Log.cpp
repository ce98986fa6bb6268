#include "OrviaDaemon/Log.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "OrviaCore/UnicodeText.hpp"

namespace orvia::Log {

namespace {

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

Sink& currentSink() {
    static Sink sink;
    return sink;
}

void emit(std::string_view text) {
    std::lock_guard guard(sinkLock());
    if (currentSink())
        currentSink()(text);
    else
        writeAll(STDOUT_FILENO, text);
}

} // namespace

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string line(Date now, std::string_view message) {
    std::string text = formatISODate(now);
    text += ' ';
    // Messages carry outside text (session ids, tool names, folders): one
    // entry stays one line, however they are made.
    text += UnicodeText::controlsEscaped(message);
    text += '\n';
    return text;
}

void info(std::string_view message) { emit(line(std::chrono::system_clock::now(), message)); }

void plain(std::string_view text) {
    std::string whole = UnicodeText::controlsEscaped(text);
    whole += '\n';
    emit(whole);
}

void setSink(Sink sink) {
    std::lock_guard guard(sinkLock());
    currentSink() = std::move(sink);
}

} // namespace orvia::Log
