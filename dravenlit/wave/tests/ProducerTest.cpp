/*
 * Pulls small graphs of producers to check when a node renders and when it merely hands over its
 * last block. A producer renders at most once per tick, so a test advances the tick before it
 * expects new samples. The process list is a separate matter: activity and priority decide who is
 * in it and in what order, while a pull works either way. Priority 0 puts a producer in the
 * leading part of the list, which the Environment counts.
 */
#include "dravenlit/wave/Producer.h"

#include "dravenlit/wave/Environment.h"

#include "TestNodes.h"

#include <gtest/gtest.h>

#include <vector>

using testnodes::CountingProducer;
using testnodes::listed;
using testnodes::WeightedSum;
using wave::Environment;

TEST(Producer, rendersOncePerTickHoweverManyConsumersPullIt) {
    Environment env;
    CountingProducer shared(env, 1.0f);
    WeightedSum first(env, 1.0f), second(env, 1.0f);
    first.a = first.b = &shared;
    second.a = second.b = &shared;

    env.advanceTick();
    // The shared source counts 1, 2, 3, 4 and is wired into each consumer twice, so index 3 gives
    // 4 + 4 = 8.
    EXPECT_EQ(first.pull(4)[3], 8.0f);
    EXPECT_EQ(second.pull(4)[3], 8.0f) << "the second consumer reads the block the first one rendered";
    EXPECT_EQ(&shared.pull(4), &shared.pull(4));
    EXPECT_EQ(shared.rendersByFlags[0], 1);

    // The count goes on where the first block ended, so the next block starts at 5.
    env.advance(4, 0);
    env.advanceTick();
    EXPECT_EQ(shared.pull(4)[0], 5.0f);
    EXPECT_EQ(shared.rendersByFlags[0], 2) << "the next tick renders again";
}

TEST(Producer, aLoopWiredWithoutADelayReadsTheLastBlockInsteadOfRecursing) {
    Environment env;
    CountingProducer one(env, 1.0f);
    WeightedSum loop(env, 1.0f);
    loop.a = &one;
    loop.b = &loop;
    env.advanceTick();
    // The inner pull returns the loop's own block, still silent on the first tick, so index 1
    // gives 2 + 0 = 2.
    EXPECT_EQ(loop.pull(2)[1], 2.0f);
}

TEST(Producer, withoutAnOwnBlockAndNoOutputItYieldsSilence) {
    struct Silent : wave::Producer {
        explicit Silent(Environment& env) : Producer(env, kNoOwnBlock) {}
        void render(wave::BasicBlock<float>* block, std::int32_t, std::int32_t) override { sawBlock = block; }
        // Starts as an address that is never read through, so a null afterwards proves that render
        // ran and was given no block.
        wave::BasicBlock<float>* sawBlock = reinterpret_cast<wave::BasicBlock<float>*>(1);
    };
    Environment env;
    Silent silent(env);
    env.advanceTick();
    EXPECT_EQ(&silent.pull(8), &env.zeroBlock());
    EXPECT_EQ(silent.sawBlock, nullptr);
}

TEST(Producer, activityDecidesMembershipOfTheProcessListButNotPulling) {
    Environment env;
    CountingProducer feedback(env), node(env);
    feedback.setProcessPriority(0);
    node.setProcessPriority(1);
    node.joinResetList();

    // Leaves the process list but keeps its priority, which places it again when it comes back.
    node.setActive(false);
    EXPECT_EQ(listed(env), (std::vector<wave::Producer*>{&feedback}));
    env.advanceTick();
    node.pull(8);
    EXPECT_EQ(node.rendersByFlags[0], 1) << "an inactive producer that is pulled still renders";

    feedback.setActive(false);
    EXPECT_TRUE(listed(env).empty());
    EXPECT_EQ(env.leadingCount(), 0);

    node.setActive(true);
    EXPECT_EQ(listed(env), (std::vector<wave::Producer*>{&node}));
    EXPECT_EQ(node.resets, 1) << "rejoining resets a resettable producer";
    node.setActive(true);
    EXPECT_EQ(node.resets, 1) << "the state it has already changes nothing";
    EXPECT_EQ(listed(env).size(), 1u);

    // Priority 0 puts it back in front of the node, although it rejoins later.
    feedback.setActive(true);
    EXPECT_EQ(listed(env), (std::vector<wave::Producer*>{&feedback, &node}));
    EXPECT_EQ(feedback.resets, 0) << "a producer outside the reset list is not reset";
}

TEST(Producer, aNewPriorityMovesItInTheList) {
    Environment env;
    CountingProducer a(env), b(env);
    a.setProcessPriority(2);
    b.setProcessPriority(1);
    EXPECT_EQ(listed(env), (std::vector<wave::Producer*>{&b, &a}));

    // Setting a priority again moves the one entry instead of adding a second; at 0 it also joins
    // the leading part, and at 5 it leaves it.
    a.setProcessPriority(0);
    EXPECT_EQ(listed(env), (std::vector<wave::Producer*>{&a, &b}));
    EXPECT_EQ(env.leadingCount(), 1);

    a.setProcessPriority(5);
    EXPECT_EQ(listed(env), (std::vector<wave::Producer*>{&b, &a}));
    EXPECT_EQ(env.leadingCount(), 0);
}

TEST(Producer, aPriorityGivenWhileInactiveTakesEffectOnActivation) {
    Environment env;
    CountingProducer a(env), b(env);
    b.setProcessPriority(1);
    a.setActive(false);
    a.setProcessPriority(0);
    // Registered and listed are two different things: the new priority is stored, but the entry
    // appears only on activation.
    EXPECT_TRUE(a.isRegistered());
    EXPECT_EQ(listed(env), (std::vector<wave::Producer*>{&b}));
    a.setActive(true);
    EXPECT_EQ(listed(env), (std::vector<wave::Producer*>{&a, &b}));
}

TEST(Producer, resetIfActiveSparesAnInactiveProducer) {
    Environment env;
    CountingProducer p(env);
    p.resetIfActive();
    p.setActive(false);
    p.resetIfActive();
    // One reset from the first call, while the producer was active; the second call adds none.
    EXPECT_EQ(p.resets, 1);
}
