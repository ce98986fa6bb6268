#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "OrviaRemote/RemoteChannel.hpp"

namespace orvia {

/// Writes every outgoing message as one line to a file instead of a phone,
/// so the phone-facing flows can be watched without a network. Receives
/// nothing.
class FileChannel : public RemoteChannel {
public:
    /// Touches no file.
    explicit FileChannel(std::string path);

    std::string name() const override { return "file"; }
    const std::filesystem::path& path() const { return path_; }

    using RemoteChannel::send;
    /// Appends "[<level>] <title> | <body> | buttons: <commands>" and a line
    /// feed, the body's line feeds written as " / ". Creates the file when
    /// missing and never overwrites it; a line that cannot be written is lost.
    void send(const std::string& title, const std::string& body, Alert::Level level,
              const std::vector<AlertAction>& buttons) override;

    /// Every button's command is written.
    bool offersEveryButton(const RemoteReply&) const override { return true; }

    void start(CommandHandler) override {}
    void stop() override {}

    /// The line written for one message.
    static std::string line(const std::string& title, const std::string& body, Alert::Level level,
                            const std::vector<AlertAction>& buttons);

private:
    std::filesystem::path path_;
};

} // namespace orvia
