/*
 * Checks that the uid reported for unmapped ids is the overflow uid only when no line of the
 * namespace's uid map covers that uid. Each case builds its own fake proc tree.
 */
#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "OrviaKit/UserNamespace.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

using namespace orvia;
using orvia::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// The overflow uid stands for root only where the map leaves it out: a
// container that maps its own nobody (65534) shows that user as itself.
TEST(UserNamespace, TheOverflowUidIsRootsOnlyWhenTheMapLeavesItOut) {
    struct Case {
        const char* name;
        const char* uidMap;
        std::optional<uid_t> unmapped;
    };
    // Each uid_map line gives inside start, outside start and count. So "1 100000 65533" covers
    // inside ids 1 to 65533 and leaves 65534 out, while "65534 165534 1" covers exactly 65534.
    const Case cases[] = {
        {"the initial namespace", "         0          0 4294967295\n", std::nullopt},
        {"only the user mapped", "      1000       1000          1\n", 65534},
        {"root and a range", "0 1000 1\n1 100000 65536\n", std::nullopt},
        {"a range ending just below", "0 1000 1\n1 100000 65533\n", 65534},
        {"a range starting at it", "0 1000 1\n65534 165534 1\n", std::nullopt},
        {"a range starting just above", "0 1000 1\n65535 165535 10\n", 65534},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case acts as the proc root passed to unmappedOwner, so no case
        // sees another's files.
        TemporaryDirectory proc;
        fs::create_directories(proc.path() / "self");
        fs::create_directories(proc.path() / "sys/kernel");
        std::ofstream(proc.path() / "self/uid_map") << c.uidMap;
        std::ofstream(proc.path() / "sys/kernel/overflowuid") << "65534\n";
        EXPECT_EQ(UserNamespace::unmappedOwner(proc.path()), c.unmapped);
    }
}

} // namespace
