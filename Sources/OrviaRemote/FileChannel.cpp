#include "OrviaRemote/FileChannel.hpp"

#include "OrviaFiles/FileAppend.hpp"

namespace orvia {

FileChannel::FileChannel(std::string path) : path_(std::move(path)) {}

std::string FileChannel::line(const std::string& title, const std::string& body, Alert::Level level,
                              const std::vector<AlertAction>& buttons) {
    std::string text = "[" + std::string(rawValue(level)) + "] " + title + " | ";
    for (char c : body) {
        if (c == '\n') text += " / ";
        else text += c;
    }
    text += " | buttons: ";
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        if (index > 0) text += ", ";
        text += buttons[index].command;
    }
    return text + "\n";
}

void FileChannel::send(const std::string& title, const std::string& body, Alert::Level level,
                       const std::vector<AlertAction>& buttons) {
    try {
        FileAppend::append(path_, line(title, body, level, buttons));
    } catch (...) {
        // Nothing is reported: the file only mirrors what the phone would see.
    }
}

} // namespace orvia
