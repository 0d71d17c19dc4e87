/*
 * Checks that a bus reads its embedded source until another producer is set, that assign still
 * reaches the embedded parameter meanwhile, and that a null producer brings the embedded source
 * back.
 */
#include "dravenlit/wave/FloatParameterBus.h"

#include "dravenlit/wave/Environment.h"

#include "TestNodes.h"

#include <gtest/gtest.h>

TEST(FloatParameterBus, anAssignmentSetsTheEmbeddedSourceWhateverDrivesTheInput) {
    wave::Environment env;
    FloatParameterBus bus(env, 1.0f);
    testnodes::CountingProducer driver(env);
    EXPECT_EQ(&bus.producer(), &bus.embeddedSource());

    bus.setProducer(&driver);
    EXPECT_EQ(&bus.producer(), &driver);
    bus.assign(0.25f);
    EXPECT_EQ(bus.parameter().target(), 0.25f);

    bus.setProducer(nullptr);
    EXPECT_EQ(&bus.producer(), &bus.embeddedSource());
}
