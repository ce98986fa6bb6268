#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orvia::testing {

/// Every byte of `file`; empty when it cannot be read.
inline std::string readFileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Replaces `file` with exactly `text`.
inline void writeFileText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace orvia::testing
