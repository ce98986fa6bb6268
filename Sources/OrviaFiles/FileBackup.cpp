#include "OrviaFiles/FileBackup.hpp"

namespace orvia::FileBackup {

namespace fs = std::filesystem;

fs::path path(const fs::path& file) {
    fs::path backup = file;
    backup += ".orvia-backup";
    return backup;
}

void backUp(const fs::path& file) {
    if (!fs::exists(file)) return;
    const fs::path backup = path(file);
    std::error_code ignored;
    fs::remove(backup, ignored);
    // The copy keeps the file's permission bits, so a private file's backup
    // is private too.
    fs::copy_file(file, backup);
}

} // namespace orvia::FileBackup
