#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrviaAgents/HookFileError.hpp"
#include "OrviaAgents/HooksDocument.hpp"
#include "OrviaAgents/IntegrationStatus.hpp"
#include "OrviaCore/AgentKind.hpp"
#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// One agent's hooks file, the events the system hooks there and the command
/// they run. Installing and uninstalling back the file up first and change
/// nothing but the system's own entries.
struct HookIntegration {
    AgentKind agent;
    /// The agent's hooks file.
    std::filesystem::path file;
    /// The events to hook, in the order their entries are added.
    std::vector<HookEventSpec> events;
    /// The command every entry runs.
    std::string command;
    /// The agent's own folder; without it the agent is not installed.
    std::filesystem::path agentHome;
    /// Run after a successful install, when set; returns lines for the user
    /// about what it found (often none). May throw.
    std::function<std::vector<std::string>()> postInstall;
    /// What the user must still do inside the agent before it runs the new
    /// entries, as one line; shown at the very end of an install.
    std::optional<std::string> nextStep;

    /// "hook --agent <kind>": found in every command the system writes,
    /// whatever the path of the tool in front of it.
    std::string marker() const;

    /// Never fails.
    IntegrationStatus status() const;

    /// The file as an object (any other JSON value gives the empty object).
    /// Fails with std::system_error when the file is missing or unreadable,
    /// and with JSONError when it is not JSON.
    Json load() const;

    /// The file as an object; a missing or blank file gives the empty object.
    /// Fails with HookFileError.
    Json loadForEditing() const;

    /// Copies the file beside itself as "<name>.orvia-backup", replacing the
    /// older backup; nothing when the file does not exist.
    void backup() const;

    /// Replaces the system's entries with fresh ones, one group per event,
    /// then runs `postInstall` and returns its lines for the user. Fails with
    /// HookFileError (nothing touched), a file-system error, or the error of
    /// `postInstall`.
    std::vector<std::string> install() const;

    /// Takes the system's entries out; the file stays, even when only an
    /// empty object is left. False when there was nothing to take out (no
    /// file, or none of ours in it): the file is then neither backed up nor
    /// written.
    bool uninstall() const;

private:
    // The document, or nothing when no file is there. Fails with HookFileError.
    std::optional<Json> readForEditing() const;
    void write(const Json& document) const;
};

} // namespace orvia
