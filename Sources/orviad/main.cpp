#include <malloc.h>

#include "OrviaDaemon/ServiceStart.hpp"

int main(int argc, char**) {
    // Statuses and reports of megabytes come and go on several threads: each
    // takes a mapping of its own, given back whole when freed, rather than
    // room in a heap that a later, larger one only grows.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // No arguments are read: a start with any ends at once.
    orvia::ServiceStart start;
    start.run(argc > 1);
}
