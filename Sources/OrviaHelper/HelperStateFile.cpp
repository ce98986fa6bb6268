/*
 * Stores HelperState as JSON in the helper's state folder. Before every read and write it checks
 * that the folder is a real directory, owned by the effective user and not writable by group or
 * others. Loading turns any failure into an empty state; saving creates the folder and throws.
 */
#include "OrviaHelper/HelperStateFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaFiles/FileText.hpp"

namespace orvia {

Json JSONCoder<HelperState>::encode(const HelperState& state) {
    Json object = Json::object();
    // An unset optional writes no key, so an empty state encodes as {} and decodes back to an
    // empty state.
    if (state.originalAutoInstall) object["originalAutoInstall"] = *state.originalAutoInstall;
    return object;
}

HelperState JSONCoder<HelperState>::decode(const Json& value) {
    JSONReader reader(value);
    return HelperState{reader.optional<std::string>("originalAutoInstall")};
}

void HelperStateFile::checkFolder() const {
    struct stat info {};
    // `lstat` does not follow links, so a symbolic link at the folder's path is refused as not a
    // folder.
    if (::lstat(folder_.c_str(), &info) != 0) throw fileFailure(errno, "cannot inspect", folder_);
    const std::string refusing = "refusing the state folder " + folder_.string() + ": ";
    if (!S_ISDIR(info.st_mode)) throw std::runtime_error(refusing + "it is not a folder");
    if (info.st_uid != ::geteuid()) throw std::runtime_error(refusing + "it belongs to another user");
    if (info.st_mode & (S_IWGRP | S_IWOTH)) throw std::runtime_error(refusing + "others may write to it");
}

HelperState HelperStateFile::load() const {
    try {
        checkFolder();
        auto text = FileText::readIfPresent(path());
        if (!text) return {};
        return OrviaJSON::decode<HelperState>(*text);
    } catch (const std::exception&) {
        return {};
    }
}

void HelperStateFile::save(const HelperState& state) const {
    std::error_code error;
    // The parent's error is ignored here; a parent that still does not exist makes the mkdir below
    // fail with ENOENT and throw.
    std::filesystem::create_directories(folder_.parent_path(), error);
    if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) throw fileFailure(errno, "cannot create", folder_);
    checkFolder();
    AtomicFile::write(path(), OrviaJSON::encode(state, false), 0644);
}

} // namespace orvia
