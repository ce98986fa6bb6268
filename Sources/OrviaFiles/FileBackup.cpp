#include "OrviaFiles/FileBackup.hpp"

#include <system_error>

#include "OrviaFiles/FileFailure.hpp"

namespace orvia::FileBackup {

namespace fs = std::filesystem;

fs::path path(const fs::path& file) {
    fs::path backup = file;
    backup += ".orvia-backup";
    return backup;
}

void backUp(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) {
        if (error) throw fileFailure(error.value(), "cannot back up", file);
        return;
    }
    const fs::path backup = path(file);
    fs::remove(backup, error);
    // The copy keeps the file's permission bits, so a private file's backup
    // is private too.
    fs::copy_file(file, backup, error);
    if (error) throw fileFailure(error.value(), "cannot back up " + file.string() + " to", backup);
}

} // namespace orvia::FileBackup
