/*
 * Prepares what execve takes: environmentWith copies environ with the changes set over it, and
 * pointers gives a null-terminated array pointing into given strings, whose storage must stay put
 * until the exec.
 */
#include "OrviaPlatform/Linux/ExecVectors.hpp"

#include <set>
#include <string_view>

extern char** environ;

namespace orvia::ExecVectors {

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> entries;
    std::set<std::string> placed;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // An entry without '=' takes its whole text as its name.
        std::string name(text.substr(0, text.find('=')));
        auto replacement = changes.find(name);
        if (replacement == changes.end()) {
            entries.emplace_back(text);
        } else if (placed.insert(name).second) {
            entries.push_back(name + "=" + replacement->second);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!placed.contains(name)) entries.push_back(name + "=" + value);
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& string : strings) result.push_back(string.data());
    result.push_back(nullptr);
    return result;
}

} // namespace orvia::ExecVectors
