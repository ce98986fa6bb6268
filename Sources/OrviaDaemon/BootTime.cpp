#include "OrviaDaemon/BootTime.hpp"

#include <charconv>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

#include "OrviaFiles/FileTime.hpp"

namespace orvia::BootTime {

std::optional<Date> read(const std::filesystem::path& root) {
    std::ifstream in(root / "proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        std::string_view rest = line;
        if (!rest.starts_with("btime ")) continue;
        rest.remove_prefix(6);
        long long seconds = 0;
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
        if (error != std::errc() || seconds <= 0) return std::nullopt;
        // Only a damaged or made-up table holds a time the clock cannot
        // represent; it counts as unknown rather than wrapping around.
        if (seconds > std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count())
            return std::nullopt;
        return Date(std::chrono::seconds(seconds));
    }
    return std::nullopt;
}

bool writtenBefore(const std::filesystem::path& file, const std::filesystem::path& root) {
    auto written = FileTime::modifiedAt(file);
    auto booted = read(root);
    return written && booted && *written < *booted;
}

} // namespace orvia::BootTime
