#include "OrviaMenuModel/ServiceNotesText.hpp"

#include <vector>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

std::string serviceNotesText(const DaemonStatus& status) {
    std::vector<std::string> lines;
    for (const std::string& note : status.notes()) lines.push_back(UnicodeText::controlsEscaped(note));
    return joined(lines, "\n");
}

} // namespace orvia
