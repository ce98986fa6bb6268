#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/TestHome.hpp"

namespace orvia::testing {

/// A program that needs a library which is gone by the time it runs, so
/// the loader ends it with 127; nothing when no C compiler is at hand.
inline std::optional<std::filesystem::path> programWithoutItsLibrary(const TestHome& home) {
    const std::filesystem::path compiler = "/usr/bin/cc";
    if (!std::filesystem::exists(compiler)) return std::nullopt;
    const auto folder = home.path() / "built";
    home.write("built/gone.c", "int gone(void) { return 0; }\n");
    home.write("built/main.c", "int gone(void);\nint main(void) { return gone(); }\n");
    const std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"}};
    const auto library = runChild({compiler.string(), "-shared", "-fPIC", "-o", (folder / "libgone.so").string(),
                                   (folder / "gone.c").string()},
                                  environment);
    const auto program = runChild({compiler.string(), "-o", (folder / "orviad").string(), (folder / "main.c").string(),
                                   "-L" + folder.string(), "-lgone", "-Wl,-rpath," + folder.string()},
                                  environment);
    if (library.status != 0 || program.status != 0) return std::nullopt;
    std::filesystem::remove(folder / "libgone.so");
    return folder / "orviad";
}

} // namespace orvia::testing
