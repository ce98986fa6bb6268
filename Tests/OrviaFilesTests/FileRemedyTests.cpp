#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "FilesTestSupport.hpp"
#include "OrviaFiles/FileRemedy.hpp"

namespace orvia::testing {
namespace {

/// The first bytes of an ELF executable built for `machine`.
std::string elfHeader(std::uint16_t machine) {
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = machine;
    return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

// A program that is there but cannot run is told apart from a missing one,
// with what is wrong with the file and, where a command mends it, that command.
TEST(FileRemedy, SaysWhatKeepsAProgramThatIsThereFromRunning) {
    TemporaryDirectory folder;
    const auto program = folder.path() / "orviad";
    const std::string rebuild = "; put Orvia's own build for this computer in its place";
    // A machine this computer is not: the cause names both.
    const std::uint16_t foreign = readFile("/proc/self/exe").substr(18, 1) == std::string(1, char(EM_S390)) ? EM_AARCH64 : EM_S390;
    struct Case {
        const char* name;
        std::string text;
        fs::perms mode;
        /// The cause's start; nothing: none.
        std::optional<std::string> cause;
    };
    const Case cases[] = {
        {"not executable", "#!/bin/sh\n", fs::perms(0644),
         "it is not executable; run `chmod +x " + program.string() + "`"},
        {"empty", "", fs::perms(0755), "it is empty" + rebuild},
        {"text that is no program", "hello\n", fs::perms(0755),
         "it is not a program for this computer (not an ELF executable)" + rebuild},
        {"built for another machine", elfHeader(foreign), fs::perms(0755),
         "it is not a program for this computer (it is built for "},
        {"its interpreter gone", "#!/opt/gone/sh -e\n", fs::perms(0755),
         "its interpreter /opt/gone/sh cannot be run (No such file or directory)" + rebuild},
        {"a script that runs", "#!/bin/sh\n", fs::perms(0755), std::nullopt},
        {"this very kind of program", readFile("/proc/self/exe").substr(0, 256), fs::perms(0755), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(program);
        writeFile(program, c.text);
        fs::permissions(program, c.mode);
        const auto cause = FileRemedy::programCause(program);
        if (!c.cause) {
            EXPECT_EQ(cause, std::nullopt);
            continue;
        }
        ASSERT_TRUE(cause);
        EXPECT_TRUE(cause->starts_with(*c.cause)) << *cause;
    }
    fs::remove(program);
    fs::create_directory(program);
    EXPECT_EQ(FileRemedy::programCause(program), "it is not a regular file" + rebuild);
}

} // namespace
} // namespace orvia::testing
