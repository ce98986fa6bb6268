/*
 * Reads small kernel attribute files. `text` takes at most 4096 bytes, keeps the first line and
 * trims the blanks around it. `integer` accepts that text only when all of it is one decimal
 * number. `entries` lists a folder's names that match a prefix, in sorted order.
 */
#include "OrviaPlatform/Linux/SysfsValue.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace orvia::SysfsValue {

namespace {

// Kernel attributes are short; a longer first line is no value of ours.
constexpr std::size_t maximumLength = 4096;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::optional<std::string> text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string line(maximumLength, '\0');
    file.read(line.data(), static_cast<std::streamsize>(line.size()));
    // A file shorter than the buffer only sets eof and fail, so only `bad` counts as a failed
    // read; `gcount` then cuts the buffer to the bytes actually read.
    if (file.bad()) return std::nullopt;
    line.resize(static_cast<std::size_t>(file.gcount()));
    // With no newline, `find` gives npos and `substr(0, npos)` keeps the whole text.
    line = line.substr(0, line.find('\n'));
    auto first = std::find_if_not(line.begin(), line.end(), isBlank);
    auto last = std::find_if_not(line.rbegin(), line.rend(), isBlank).base();
    // For an all-blank line, `first` is end and `last` is begin, so the result is the empty
    // string, not nothing.
    return first < last ? std::string(first, last) : std::string();
}

std::optional<int64_t> integer(const std::filesystem::path& path) {
    auto value = text(path);
    if (!value || value->empty()) return std::nullopt;
    int64_t number = 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    // For example, "42" gives 42, while "42 kB", "+5" and an out-of-range value give nothing:
    // `from_chars` stops early, takes no plus sign, or reports the range error.
    if (error != std::errc{} || end != value->data() + value->size()) return std::nullopt;
    return number;
}

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // An error while opening or advancing stops the loop and keeps what was found so far; an empty
    // prefix matches every entry.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace orvia::SysfsValue
