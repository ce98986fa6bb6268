#include "OrviaDaemon/OpenRunStore.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "OrviaAgents/ProviderRegistry.hpp"
#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaDaemon/BootTime.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaFiles/FileTime.hpp"
#include "OrviaFiles/PassingFailure.hpp"
#include "OrviaFiles/RefusedFileError.hpp"
#include "OrviaKit/TrustRule.hpp"
#include "OrviaKit/UntrustedFileError.hpp"
#include "OrviaPlatform/AgentProcessLookup.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"

namespace orvia {

Json JSONCoder<OpenRun>::encode(const OpenRun& open) {
    return JSONWriter()
        .add("run", open.run)
        .add("processStart", open.processStart)
        .add("processPath", open.processPath)
        .json();
}

OpenRun JSONCoder<OpenRun>::decode(const Json& value) {
    JSONReader reader(value);
    return OpenRun{.run = reader.required<Run>("run"),
                   .processStart = reader.optional<uint64_t>("processStart"),
                   .processPath = reader.optional<std::string>("processPath")};
}

OpenRunStore::OpenRunStore(std::filesystem::path url, std::filesystem::path processRoot, IsAlive isAlive, uint32_t user,
                           std::function<Clock::time_point()> clock,
                           std::function<void(std::chrono::milliseconds)> pause)
    : url_(std::move(url)),
      processRoot_(std::move(processRoot)),
      isAlive_(std::move(isAlive)),
      user_(user),
      clock_(std::move(clock)),
      pause_(pause ? std::move(pause) : [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }) {}

OpenRunStore::Found OpenRunStore::takeUp() {
    const std::string name = url_.filename().string();
    std::optional<std::string> text;
    try {
        // The start is the one chance to take the runs up, and the first save
        // replaces the file: a read that fails for want of descriptors or
        // memory is tried again for a while before the runs are given up.
        for (int attempt = 1;; ++attempt) {
            try {
                text = FileText::readIfPresent(url_, TrustRule().fileJudge(), maxFileBytes);
                break;
            } catch (const std::system_error& error) {
                if (attempt >= takeUpReadAttempts || !PassingFailure::isPassing(error)) throw;
                pause_(takeUpReadPause);
            }
        }
    } catch (const std::system_error& error) {
        // A folder in its place held no runs: a save names it.
        if (error.code().value() != EISDIR) takeUpProblem_.set(url_, error, "the service started without it");
        return {};
    } catch (const RefusedFileError& refused) {
        takeUpProblem_.set(url_, refused, "the service started without it");
        return {};
    }
    if (!text) return {};
    std::vector<OpenRun> open;
    try {
        const Json runs = OrviaJSON::parse(*text);
        // No service keeps this many open: the file is not one it wrote.
        if (runs.is_array() && runs.size() > maxRuns)
            throw std::runtime_error("it holds " + std::to_string(runs.size()) + " runs, more than " +
                                     std::to_string(maxRuns));
        open = fromJSON<std::vector<OpenRun>>(runs);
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

    Found found;
    found.seenUntil = FileTime::modifiedAt(url_);
    for (auto& entry : open) {
        const auto& pid = entry.run.pid;
        if (!pid || !entry.processStart) continue;
        if (!isAlive_(*pid) || ProcessInfoReader::startTime(*pid, processRoot_) != entry.processStart) {
            found.gone.push_back(std::move(entry.run));
            continue;
        }
        const std::string refused = "not taking up " + entry.run.id() + ": ";
        const std::string process = "its process " + std::to_string(*pid);
        if (ProcessInfoReader::owner(*pid, processRoot_) != user_) {
            Log::info(refused + process + " is another user's");
            continue;
        }
        const AgentProvider* provider = ProviderRegistry::provider(entry.run.key.agent);
        if (!provider || !AgentProcessLookup::isAgent(*pid, *provider, entry.processPath, processRoot_)) {
            Log::info(refused + process + " is no " + (provider ? provider->displayName() : "agent") + " process");
            continue;
        }
        identities_[entry.run.key] = Identity{*pid, *entry.processStart, std::move(entry.processPath)};
        found.alive.push_back(std::move(entry.run));
    }
    return found;
}

std::optional<OpenRunStore::Clock::duration> OpenRunStore::record(const PolicyEngine::Runs& runs, Date now) {
    for (const auto& [key, run] : runs) {
        auto found = written_.find(key);
        if (found != written_.end()) {
            // Working time moves on every call while a run works.
            Run& before = found->second.run;
            before.workingSeconds = run.workingSeconds;
            before.accountedUntil = run.accountedUntil;
            // The same pid with its start read is the same process.
            if (before == run && found->second.processStart) continue;
        }
        const Identity* known = identity(run);
        const auto start = known ? std::optional(known->start) : std::nullopt;
        if (found != written_.end() && found->second.run == run && found->second.processStart == start) continue;
        OpenRun open{run, start, known ? known->path : std::nullopt};
        // Of the last message, only what any text shows is ever read back.
        if (open.run.lastMessage) open.run.lastMessage = PolicyTexts::shownLastMessage(*open.run.lastMessage);
        written_.insert_or_assign(key, Written{run, start, OrviaJSON::encode(toJSON(open), false)});
        pending_ = true;
    }
    // Every run is recorded by now: more entries mean that runs have ended.
    if (written_.size() > runs.size()) {
        std::erase_if(written_, [&](const auto& entry) { return !runs.contains(entry.first); });
        std::erase_if(identities_, [&](const auto& known) { return !runs.contains(known.first); });
        pending_ = true;
    }

    if (pending_) {
        const auto wait = nextWrite_ - clock_();
        if (wait > Clock::duration::zero()) return wait;
        if (!write()) return std::nullopt;
    } else if (std::ranges::none_of(runs, [](const auto& entry) { return entry.second.status == RunStatus::working; })) {
        return std::nullopt;
    }
    // The file's time, on the service's clock, says when it last saw these
    // runs: cheaper than writing the working time on every tick, and the
    // next start counts it up to there.
    FileTime::setModifiedAt(url_, now);
    return std::nullopt;
}

void OpenRunStore::flush() {
    if (pending_) write();
}

bool OpenRunStore::write() {
    const auto start = clock_();
    const std::string text = fittedText();
    try {
        AtomicFile::write(url_, text, 0600, AtomicFile::AtLink::replace);
    } catch (const std::exception& error) {
        // Tried again at the next call.
        saveProblem_.set(url_, error, "open runs are not saved to it");
        return false;
    }
    pending_ = false;
    saveProblem_.clear(url_);
    const auto end = clock_();
    nextWrite_ = text.size() < spacedFromBytes ? end : end + writeSpacing * (end - start);
    return true;
}

std::optional<std::string> OpenRunStore::refusal() const {
    return saveProblem_.refusal() ? saveProblem_.refusal() : takeUpProblem_.refusal();
}

std::optional<std::string> OpenRunStore::problem() const {
    return saveProblem_.problem() ? saveProblem_.problem() : takeUpProblem_.problem();
}

std::string OpenRunStore::encode(const std::vector<OpenRun>& runs) { return OrviaJSON::encode(toJSON(runs), false); }

std::string OpenRunStore::fittedText() {
    // In the file's order: by key text.
    std::vector<std::pair<std::string, const Written*>> entries;
    entries.reserve(written_.size());
    for (const auto& [key, written] : written_) entries.emplace_back(key.description(), &written);
    std::ranges::sort(entries, {}, &std::pair<std::string, const Written*>::first);
    // The compact array is its elements' texts between brackets, joined by commas.
    auto joinedText = [&](const std::vector<bool>& keep) {
        std::string text = "[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!keep[i]) continue;
            if (text.size() > 1) text += ',';
            text += entries[i].second->text;
        }
        return text + "]";
    };
    auto fits = [](std::size_t count, std::size_t bytes) { return count <= maxRuns && bytes <= maxFileBytes; };
    // What a start can take up comes first: a working run whose process is
    // known, then any run whose process is known; a run without one is never
    // taken up. Each rank keeps as many runs as fit, in the file's order.
    auto rank = [](const Written& entry) {
        if (!entry.processStart) return 2;
        return entry.run.status == RunStatus::working ? 0 : 1;
    };
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rank(*entries[a].second) < rank(*entries[b].second); });
    std::vector<bool> keep(entries.size(), false);
    // The brackets, then each run and a comma.
    std::size_t bytes = 2, count = 0;
    for (std::size_t index : order) {
        const std::size_t size = entries[index].second->text.size();
        if (!fits(count + 1, bytes + size + 1)) continue;
        keep[index] = true;
        bytes += size + 1;
        ++count;
    }
    const std::size_t leftOut = entries.size() - count;
    if (leftOut != leftOut_) {
        const std::string name = url_.filename().string();
        if (leftOut == 0)
            Log::info("the open runs fit " + name + " again");
        else
            Log::info("left " + std::to_string(leftOut) + " of " + std::to_string(entries.size()) + " open runs out of " +
                      name + " so it stays within " + std::to_string(maxRuns) + " runs and " +
                      std::to_string(maxFileBytes) + " bytes; a restart cannot take them up");
    }
    leftOut_ = leftOut;
    return joinedText(keep);
}

bool OpenRunStore::stillRuns(const Run& run) const {
    SeenProcesses seen;
    return stillRuns(run, seen);
}

std::vector<const Run*> OpenRunStore::exitedRuns(const PolicyEngine::Runs& runs) const {
    SeenProcesses seen;
    std::vector<const Run*> exited;
    for (const auto& [key, run] : runs)
        if (run.pid && !stillRuns(run, seen)) exited.push_back(&run);
    return exited;
}

bool OpenRunStore::stillRuns(const Run& run, SeenProcesses& seen) const {
    if (!run.pid) return false;
    auto [process, fresh] = seen.try_emplace(*run.pid);
    if (fresh) process->second.alive = isAlive_(*run.pid);
    if (!process->second.alive) return false;
    auto known = identities_.find(run.key);
    if (known == identities_.end() || known->second.pid != *run.pid) return true;
    if (!process->second.start) process->second.start = ProcessInfoReader::readStartTime(*run.pid, processRoot_);
    const auto& start = *process->second.start;
    if (start) {
        saidStartUnread_ = false;
        return *start == known->second.start;
    }
    if (start.error().gone()) return false;
    // Out of descriptors or memory, say: nothing is known of the process.
    if (!saidStartUnread_)
        Log::info("could not read when process " + std::to_string(*run.pid) + " started (" +
                  std::generic_category().message(start.error().code) + "); its runs stay open until it can be read");
    saidStartUnread_ = true;
    return true;
}

const OpenRunStore::Identity* OpenRunStore::identity(const Run& run) {
    if (!run.pid) return nullptr;
    if (auto known = identities_.find(run.key); known != identities_.end() && known->second.pid == *run.pid)
        return &known->second;
    auto start = ProcessInfoReader::startTime(*run.pid, processRoot_);
    if (!start) return nullptr;
    return &(identities_[run.key] = Identity{*run.pid, *start, ProcessInfoReader::path(*run.pid, processRoot_)});
}

} // namespace orvia
