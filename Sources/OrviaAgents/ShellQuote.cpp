/*
 * Wraps text in single quotes, writing each inner quote as '\'', so it's gives 'it'\''s'.
 */
#include "OrviaAgents/ShellQuote.hpp"

namespace orvia {

std::string shellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += '\'';
    return quoted;
}

} // namespace orvia
