#include "orvia/Console.hpp"

#include <unistd.h>

#include <cerrno>

#include "OrviaCore/UnicodeText.hpp"

namespace orvia::Console {

namespace {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

void out(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += UnicodeText::controlsEscaped(line) + "\n";
    out(text);
}

void error(std::string_view text) { writeAll(STDERR_FILENO, text); }

} // namespace orvia::Console
