#include "OrviaRemote/HTTP.hpp"

// Programs set the HTTP library up in `main` before any thread; the test
// program does it while its statics are made, before any test runs.
namespace {
const bool httpReady = (orvia::HTTP::initializeLibrary(), true);
}
