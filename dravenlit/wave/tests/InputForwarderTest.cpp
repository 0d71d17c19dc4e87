/*
 * Checks that a forwarder hands on the very block and constant flag of the producer it points to.
 * It holds the address of a pointer, so exchanging the pointer redirects it without telling the
 * forwarder.
 */
#include "dravenlit/wave/InputForwarder.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/FloatParameterSource.h"

#include "TestNodes.h"

#include <gtest/gtest.h>

using testnodes::CountingProducer;
using wave::Environment;

TEST(InputForwarder, passesTheForwardedBlockAndFlagOnAndFollowsAnExchange) {
    Environment env;
    CountingProducer moving(env);
    FloatParameterSource steady(env, 0.5f);
    wave::Producer* forwarded = &moving;
    wave::InputForwarder forwarder(env, &forwarded);

    env.advanceTick();
    EXPECT_EQ(&forwarder.pull(16), &moving.pull(16));
    EXPECT_FALSE(forwarder.isConstant());
    EXPECT_EQ(forwarder.lastTick(), env.tick());
    env.advance(16, 0);

    forwarded = &steady;
    env.advanceTick();
    EXPECT_EQ(&forwarder.pull(16), &steady.pull(16));
    EXPECT_TRUE(forwarder.isConstant());
    // Pulled twice in the first tick and not at all after the exchange, so one render is right.
    EXPECT_EQ(moving.renders(), 1);
}

TEST(InputForwarder, forwardsSilenceWhenThereIsNothingToForward) {
    Environment env;
    wave::Producer* nothing = nullptr;
    wave::InputForwarder fromNull(env, &nothing);
    wave::InputForwarder fromNowhere(env, nullptr);
    wave::Producer* self = nullptr;
    wave::InputForwarder fromItself(env, &self);
    // The pointer can name the forwarder only once that exists; pulling must then give silence
    // instead of recursing without end.
    self = &fromItself;
    env.advanceTick();
    for (wave::InputForwarder* f : {&fromNull, &fromNowhere, &fromItself}) {
        EXPECT_EQ(&f->pull(8), &env.zeroBlock());
        EXPECT_TRUE(f->isConstant());
    }
}
