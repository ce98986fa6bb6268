#pragma once

#include <signal.h>
#include <spawn.h>

namespace orvia::testing {

/// Spawn attributes for a program under test: it leads a process group of its
/// own (so a test can end it with everything it started) and starts with no
/// blocked signal and every signal at its default, whatever the test runner
/// has set.
class GroupLeaderSpawn {
public:
    GroupLeaderSpawn() {
        posix_spawnattr_init(&attributes_);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes_, 0);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes_, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes_, &signals);
    }
    ~GroupLeaderSpawn() { posix_spawnattr_destroy(&attributes_); }
    GroupLeaderSpawn(const GroupLeaderSpawn&) = delete;
    GroupLeaderSpawn& operator=(const GroupLeaderSpawn&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

} // namespace orvia::testing
