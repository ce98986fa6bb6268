#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace orvia::testing {

/// A hard link where the file system allows, else a copy: the built programs are large.
inline void place(const std::filesystem::path& program, const std::filesystem::path& at) {
    std::error_code error;
    std::filesystem::create_hard_link(program, at, error);
    if (error) std::filesystem::copy_file(program, at);
}

/// The built programs, for a test that runs them as another uid. The build
/// may lie where no one else can enter (root's home is private), so root
/// puts them side by side in a fresh folder of its own under /tmp, which
/// every user may enter and only root may change, removed afterwards. Anyone
/// else runs them as themselves, from the build.
class ProgramsForAnotherUser {
public:
    ProgramsForAnotherUser() {
        namespace fs = std::filesystem;
        if (::geteuid() != 0) {
            folder_ = fs::canonical(ORVIA_TOOL_PATH).parent_path();
            return;
        }
        std::string pattern = "/tmp/orvia-programs-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        owned_ = true;
        fs::permissions(folder_, fs::perms(0755));
        std::vector<const char*> programs{ORVIA_TOOL_PATH, ORVIA_SERVICE_PATH, ORVIA_HELPER_PATH};
#ifdef ORVIA_MENU_PATH
        programs.push_back(ORVIA_MENU_PATH);
#endif
        for (const char* program : programs) place(fs::canonical(program), at(program));
    }
    ProgramsForAnotherUser(const ProgramsForAnotherUser&) = delete;
    ProgramsForAnotherUser& operator=(const ProgramsForAnotherUser&) = delete;
    ~ProgramsForAnotherUser() {
        std::error_code ignored;
        if (owned_) std::filesystem::remove_all(folder_, ignored);
    }

    std::string tool() const { return at(ORVIA_TOOL_PATH).string(); }
    std::string service() const { return at(ORVIA_SERVICE_PATH).string(); }
#ifdef ORVIA_MENU_PATH
    std::string menu() const { return at(ORVIA_MENU_PATH).string(); }
#endif

private:
    std::filesystem::path at(const char* built) const { return folder_ / std::filesystem::path(built).filename(); }

    std::filesystem::path folder_;
    bool owned_ = false;
};

} // namespace orvia::testing
