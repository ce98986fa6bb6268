#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaMenuModel/TelegramSetupService.hpp"
#include "OrviaPlatform/Shell.hpp"

namespace orvia {

/// Everything the status model reaches outside itself, so tests can hand it
/// fakes: the service's socket, the clock, the command-line tool, the home
/// folder whose agents it watches, the configuration and settings files and
/// Telegram.
struct StatusModelDependencies {
    /// Runs the tool with an argument list and a time limit; throws when the
    /// tool cannot be started.
    using ToolRunner = std::function<ShellResult(const std::string& path, const std::vector<std::string>& arguments,
                                                 TimeInterval timeout)>;

    std::string socketPath;
    /// Where the service is looked for when nothing of ours listens at
    /// `socketPath` (`DaemonClient::fallbackPath`); empty: nowhere else.
    std::string socketFallback;
    /// Every exchange with the service, the status poll included.
    TimeInterval requestTimeout = 5;
    std::chrono::milliseconds pollInterval{2000};
    std::function<Date()> now;
    /// The tool's path, looked up anew for every run and poll; empty when no
    /// tool passes the trust rule.
    std::function<std::string()> toolPath;
    ToolRunner runTool;
    TimeInterval toolTimeout = 300;
    /// Whose agents' hook files the poll reads.
    std::filesystem::path home;
    /// Written when the service does not take an edit.
    std::filesystem::path configFile;
    /// The application's own preferences.
    std::filesystem::path settingsFile;
    std::shared_ptr<TelegramSetupService> telegram;
    /// A fresh ntfy topic for turning the channel on.
    std::function<std::string()> newNtfyTopic;

    /// The real ones, for the user's own home folder.
    static StatusModelDependencies live();
};

} // namespace orvia
