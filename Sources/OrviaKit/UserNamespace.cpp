#include "OrviaKit/UserNamespace.hpp"

#include <fstream>
#include <vector>

namespace orvia::UserNamespace {

namespace {

std::vector<unsigned long long> numbersIn(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::vector<unsigned long long> numbers;
    for (unsigned long long number = 0; stream >> number;) numbers.push_back(number);
    return numbers;
}

} // namespace

std::optional<uid_t> unmappedOwner(const std::filesystem::path& proc) {
    const auto map = numbersIn(proc / "self/uid_map");
    if (map.empty() || map == std::vector<unsigned long long>{0, 0, 4294967295ull}) return std::nullopt;
    const auto overflow = numbersIn(proc / "sys/kernel/overflowuid");
    if (overflow.size() != 1) return std::nullopt;
    // Each line maps `count` ids from `first` inside: a mapped overflow id
    // (a container's own nobody) is a user like any other.
    for (std::size_t line = 0; line + 2 < map.size(); line += 3)
        if (overflow.front() >= map[line] && overflow.front() - map[line] < map[line + 2]) return std::nullopt;
    return static_cast<uid_t>(overflow.front());
}

} // namespace orvia::UserNamespace
