#include "OrviaDaemon/OpenRunStore.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include "OrviaDaemon/BootTime.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaKit/TrustRule.hpp"
#include "OrviaKit/UntrustedFileError.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"

namespace orvia {

Json JSONCoder<OpenRun>::encode(const OpenRun& open) {
    return JSONWriter().add("run", open.run).add("processStart", open.processStart).json();
}

OpenRun JSONCoder<OpenRun>::decode(const Json& value) {
    JSONReader reader(value);
    return OpenRun{.run = reader.required<Run>("run"), .processStart = reader.optional<uint64_t>("processStart")};
}

OpenRunStore::OpenRunStore(std::filesystem::path url, std::filesystem::path processRoot, IsAlive isAlive)
    : url_(std::move(url)), processRoot_(std::move(processRoot)), isAlive_(std::move(isAlive)) {}

std::vector<Run> OpenRunStore::takeUp() {
    const std::string name = url_.filename().string();
    std::optional<std::string> text;
    try {
        text = FileText::readIfPresent(url_, TrustRule().fileJudge());
    } catch (const UntrustedFileError& refused) {
        refusal_ = std::string(refused.what()) + "; the service started without it";
        Log::info(*refusal_);
        return {};
    } catch (const std::system_error& error) {
        Log::info("ignoring " + name + ": it cannot be read (" + error.code().message() + ")");
        return {};
    }
    if (!text) return {};
    std::vector<OpenRun> open;
    try {
        open = fromJSON<std::vector<OpenRun>>(OrviaJSON::parse(*text));
    } catch (const std::exception& error) {
        std::string kept;
        try {
            AtomicFile::write(FileBackup::path(url_), *text, 0600, AtomicFile::AtLink::replace);
            kept = "; kept as " + FileBackup::path(url_).filename().string();
        } catch (const std::exception&) {
        }
        Log::info("ignoring " + name + ": " + error.what() + kept);
        return {};
    }
    if (BootTime::writtenBefore(url_, processRoot_)) {
        if (!open.empty()) Log::info("ignoring " + name + " written before this boot");
        return {};
    }

    std::vector<Run> alive;
    for (auto& entry : open) {
        const auto& pid = entry.run.pid;
        if (!pid || !entry.processStart || !isAlive_(*pid)) continue;
        if (ProcessInfoReader::startTime(*pid, processRoot_) != entry.processStart) continue;
        starts_[entry.run.key] = {*pid, *entry.processStart};
        alive.push_back(std::move(entry.run));
    }
    return alive;
}

void OpenRunStore::record(const PolicyEngine::Runs& runs) {
    std::vector<OpenRun> open;
    open.reserve(runs.size());
    for (const auto& [key, run] : runs) open.push_back(OpenRun{run, processStart(run)});
    std::erase_if(starts_, [&](const auto& start) { return !runs.contains(start.first); });
    std::sort(open.begin(), open.end(), [](const OpenRun& a, const OpenRun& b) { return a.run.id() < b.run.id(); });

    std::vector<OpenRun> compared = open;
    for (auto& entry : compared) {
        entry.run.workingSeconds = 0;
        entry.run.accountedUntil = Date();
    }
    if (written_ == compared) return;
    try {
        AtomicFile::write(url_, encode(open), 0600, AtomicFile::AtLink::replace);
        written_ = std::move(compared);
        failing_ = false;
    } catch (const std::exception& error) {
        if (!failing_) Log::info(std::string("cannot save the open runs: ") + error.what());
        failing_ = true;
    }
}

std::string OpenRunStore::encode(const std::vector<OpenRun>& runs) { return OrviaJSON::encode(toJSON(runs), false); }

std::optional<uint64_t> OpenRunStore::processStart(const Run& run) {
    if (!run.pid) return std::nullopt;
    if (auto known = starts_.find(run.key); known != starts_.end() && known->second.first == *run.pid)
        return known->second.second;
    auto start = ProcessInfoReader::startTime(*run.pid, processRoot_);
    if (start) starts_[run.key] = {*run.pid, *start};
    return start;
}

} // namespace orvia
