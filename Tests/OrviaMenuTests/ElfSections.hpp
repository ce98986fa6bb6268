#pragma once

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvia::testing {

/// The section names of the 64-bit ELF program at `path`; empty for a file
/// that is none.
inline std::vector<std::string> elfSectionNames(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Elf64_Ehdr header{};
    if (bytes.size() < sizeof header || bytes.compare(0, SELFMAG, ELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64)
        return {};
    std::memcpy(&header, bytes.data(), sizeof header);
    auto section = [&](size_t index) {
        Elf64_Shdr entry{};
        const size_t at = header.e_shoff + index * header.e_shentsize;
        if (at + sizeof entry <= bytes.size()) std::memcpy(&entry, bytes.data() + at, sizeof entry);
        return entry;
    };
    const Elf64_Shdr names = section(header.e_shstrndx);
    std::vector<std::string> found;
    for (size_t index = 0; index < header.e_shnum; ++index) {
        const size_t at = names.sh_offset + section(index).sh_name;
        if (at < bytes.size()) found.emplace_back(bytes.c_str() + at);
    }
    return found;
}

/// Whether the program at `path` carries debug information.
inline bool hasDebugSections(const std::filesystem::path& path) {
    const auto names = elfSectionNames(path);
    return std::ranges::any_of(names, [](const std::string& name) { return name.starts_with(".debug_"); });
}

} // namespace orvia::testing
