/*
 * Reads, checks and rewrites one agent's JSON hooks file. status turns every failure into a
 * status, and load reads strictly. readForEditing maps read and parse failures to HookFileError.
 * install and uninstall compute the edited document before backing up and writing atomically, so a
 * refused document leaves the file and its older backup untouched; install then runs postInstall.
 */
#include "OrviaAgents/HookIntegration.hpp"

#include <algorithm>

#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaAgents/HooksDocument.hpp"

namespace orvia {

namespace fs = std::filesystem;

namespace {

bool isBlank(const std::string& bytes) {
    // Only ASCII whitespace counts, so a file of spaces and newlines edits as an empty object.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

std::string HookIntegration::marker() const {
    return "hook --agent " + agent.rawValue;
}

IntegrationStatus HookIntegration::status() const {
    std::error_code error;
    // fs::exists returns false when the check itself fails, so an inaccessible home also reads as
    // agentMissing.
    if (!fs::exists(agentHome, error)) return IntegrationStatus::agentMissing;
    Json document;
    try {
        document = load();
    } catch (const std::exception&) {
        // A missing, unreadable or non-JSON file counts as not installed rather than an error.
        return IntegrationStatus::notInstalled;
    }
    auto installed = HooksDocument::installedEvents(document, marker());
    // An empty events list passes all_of and so counts as installed.
    bool all = std::all_of(events.begin(), events.end(), [&](const HookEventSpec& hookEvent) { return installed.contains(hookEvent.name); });
    if (all) return IntegrationStatus::installed;
    return installed.empty() ? IntegrationStatus::notInstalled : IntegrationStatus::partial;
}

Json HookIntegration::load() const {
    std::string bytes = FileText::read(file);
    // Only a zero-byte file gives the empty object here; whitespace alone goes to the parser and
    // fails.
    if (bytes.empty()) return Json::object();
    Json value = OrviaJSON::parse(bytes);
    return value.is_object() ? value : Json::object();
}

std::optional<Json> HookIntegration::readForEditing() const {
    std::optional<std::string> bytes;
    try {
        bytes = FileText::readIfPresent(file);
    } catch (const std::system_error&) {
        // Any read failure other than a missing file (no permission, a directory in its place)
        // becomes unreadable.
        throw HookFileError::unreadable(file);
    }
    // No file gives nothing, so uninstall returns false and install starts from an empty object.
    if (!bytes) return std::nullopt;
    if (isBlank(*bytes)) return Json::object();
    Json value;
    try {
        value = OrviaJSON::parse(*bytes);
    } catch (const JSONError&) {
        throw HookFileError::unreadable(file);
    }
    if (!value.is_object()) throw HookFileError::notAnObject(file);
    return value;
}

Json HookIntegration::loadForEditing() const {
    return readForEditing().value_or(Json::object());
}

void HookIntegration::backup() const {
    FileBackup::backUp(file);
}

void HookIntegration::write(const Json& document) const {
    std::string text = OrviaJSON::encode(document, true);
    std::error_code error;
    // The parent folder may not exist yet on a first install, for example ~/.grok/hooks.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);
    if (error) throw fileFailure(error.value(), "cannot create", file.parent_path());
    AtomicFile::write(file, text);
}

std::vector<std::string> HookIntegration::install() const {
    Json document = loadForEditing();
    // The edit is pure, so it runs before the backup: a document we refuse
    // to edit leaves no trace, not even a new backup over the old one.
    Json edited;
    try {
        // The system's old entries are removed before the fresh ones are added, so reinstalling
        // replaces them rather than duplicating them.
        edited = HooksDocument::adding(command, events, HooksDocument::removing(marker(), document));
    } catch (const HooksDocument::EventNotAnArray& error) {
        throw HookFileError::eventNotAnArray(file, error.event);
    }
    backup();
    write(edited);
    // postInstall runs only after the write, so if it throws, the new hooks file stays in place.
    return postInstall ? postInstall() : std::vector<std::string>{};
}

bool HookIntegration::uninstall() const {
    auto document = readForEditing();
    if (!document) return false;
    Json edited = HooksDocument::removing(marker(), *document);
    // Nothing of ours in it: the file, and its older backup, stay as they are.
    if (edited == *document) return false;
    backup();
    write(edited);
    return true;
}

} // namespace orvia
