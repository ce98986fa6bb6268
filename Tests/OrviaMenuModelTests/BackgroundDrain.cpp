#include <gtest/gtest.h>

#include <QThreadPool>

#include "OrviaMenuModel/BackgroundWork.hpp"

namespace {

// The program must not end while background work still runs, whichever test
// started it.
class BackgroundDrain : public ::testing::Environment {
public:
    void TearDown() override { orvia::backgroundPool().waitForDone(); }
};

[[maybe_unused]] const auto* const drain = ::testing::AddGlobalTestEnvironment(new BackgroundDrain);

} // namespace
