#include "OrviaDaemon/FrozenStore.hpp"

#include <cerrno>
#include <system_error>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaDaemon/BootTime.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaFiles/RefusedFileError.hpp"
#include "OrviaKit/TrustRule.hpp"
#include "OrviaKit/UntrustedFileError.hpp"
#include "OrviaPlatform/ProcessFreezer.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"

namespace orvia {

Json JSONCoder<FrozenProcess>::encode(const FrozenProcess& process) {
    if (!process.startTime && !process.root) return process.pid;
    JSONWriter writer;
    writer.add("pid", process.pid).add("start", process.startTime);
    if (process.root) writer.add("root", true);
    return writer.json();
}

FrozenProcess JSONCoder<FrozenProcess>::decode(const Json& value) {
    if (!value.is_object()) return FrozenProcess{.pid = fromJSON<int32_t>(value)};
    JSONReader reader(value);
    return FrozenProcess{.pid = reader.required<int32_t>("pid"),
                         .startTime = reader.optional<uint64_t>("start"),
                         .root = reader.optional<bool>("root").value_or(false)};
}

namespace {

std::optional<FrozenStore::Map> decode(const std::string& text) {
    try {
        return fromJSON<FrozenStore::Map>(OrviaJSON::parse(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

FrozenStore::FrozenStore(std::filesystem::path url, ProcessHost host) : url_(std::move(url)), host_(std::move(host)) {
    std::optional<std::string> text;
    try {
        text = FileText::readIfPresent(url_, TrustRule().fileJudge(), maxFileBytes);
    } catch (const std::system_error& error) {
        // A folder in its place held no processes: a save names it.
        if (error.code().value() != EISDIR) loadProblem_.set(url_, error, "the service started without it");
    } catch (const RefusedFileError& refused) {
        loadProblem_.set(url_, refused, "the service started without it");
    }
    if (!text) return;
    auto loaded = decode(*text);
    if (!loaded) return;
    if (BootTime::writtenBefore(url_, host_.root)) {
        if (!loaded->empty()) Log::info("ignoring " + url_.filename().string() + " written before this boot");
        save();
        return;
    }
    frozen_ = std::move(*loaded);
}

void FrozenStore::add(const RunKey& run, const std::vector<FrozenProcess>& processes) {
    auto& list = frozen_[run.description()];
    list.insert(list.end(), processes.begin(), processes.end());
    save();
}

std::vector<int32_t> FrozenStore::live(const RunKey& run) const {
    std::vector<int32_t> pids;
    if (auto found = frozen_.find(run.description()); found != frozen_.end())
        for (const auto& process : found->second)
            if (isSameProcess(process)) pids.push_back(process.pid);
    return pids;
}

std::vector<int32_t> FrozenStore::remove(const RunKey& run) {
    std::vector<int32_t> pids;
    if (auto found = frozen_.find(run.description()); found != frozen_.end()) {
        for (const auto& process : found->second) pids.push_back(process.pid);
        frozen_.erase(found);
    }
    save();
    return pids;
}

void FrozenStore::thawAll() {
    std::size_t count = 0;
    std::vector<int32_t> roots, others;
    for (const auto& [run, list] : frozen_) {
        count += list.size();
        for (const auto& process : list)
            if (isSameProcess(process)) (process.root ? roots : others).push_back(process.pid);
    }
    if (count > 0) Log::info("thawing " + std::to_string(count) + " process(es) left frozen by a previous run");
    ProcessFreezer::thaw(others, host_);
    // A root may have started children after it was recorded and before the
    // previous service died: they stand stopped below it, recorded or not.
    for (int32_t root : roots) ProcessFreezer::thaw(root, {}, host_);
    frozen_.clear();
    save();
}

bool FrozenStore::isSameProcess(const FrozenProcess& process) const {
    if (!process.startTime) return true;
    auto now = ProcessInfoReader::startTime(process.pid, host_.root);
    return !now || *now == *process.startTime;
}

std::string FrozenStore::encode(const Map& frozen) {
    std::string compact = OrviaJSON::encode(toJSON(frozen), false);
    // Only keys hold text here, so every slash is one inside a key.
    std::string text;
    text.reserve(compact.size());
    for (char character : compact) {
        if (character == '/') text += '\\';
        text += character;
    }
    return text;
}

void FrozenStore::save() {
    try {
        AtomicFile::write(url_, encode(frozen_), 0600, AtomicFile::AtLink::replace);
        saveProblem_.clear(url_);
    } catch (const std::exception& error) {
        // The map in memory stays authoritative.
        saveProblem_.set(url_, error, "the processes it stops are not recorded in it");
    }
}

std::optional<std::string> FrozenStore::refusal() const {
    return saveProblem_.refusal() ? saveProblem_.refusal() : loadProblem_.refusal();
}

std::optional<std::string> FrozenStore::problem() const {
    return saveProblem_.problem() ? saveProblem_.problem() : loadProblem_.problem();
}

} // namespace orvia
