#include <gtest/gtest.h>

#include "OrviaHelper/SystemHelperMachine.hpp"
#include "OrviaPlatformTests/PowerSupplyCases.hpp"

using namespace orvia;

TEST(SystemHelperMachine, ReadsThePowerSupplyTreeAsTheServiceDoes) {
    for (const auto& c : powerSupplyCases()) {
        SCOPED_TRACE(c.label);
        FakeMachineTree tree;
        c.writeTo(tree);
        SystemHelperMachine machine(tree.root());
        EXPECT_EQ(machine.powerSource(), (std::pair{c.source, c.percent}));
    }
}
