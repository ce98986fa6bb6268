#include "OrviaDaemon/ServiceStart.hpp"

int main(int argc, char**) {
    // No arguments are read: a start with any ends at once.
    orvia::ServiceStart start;
    start.run(argc > 1);
}
