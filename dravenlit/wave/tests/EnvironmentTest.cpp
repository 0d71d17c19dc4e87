/*
 * Checks the environment that drives a graph of producers: a process list ordered by priority, a
 * separate reset list, a sample clock and child environments. A chunk moves the tick, pulls the
 * outputs and ends with advance, which renders listed producers that were not pulled, runs the
 * feedback pass and moves the sample time. Producers take themselves off the lists when deleted,
 * unless teardown has begun, so they are created after their environment and destroyed before it.
 */
#include "dravenlit/wave/Environment.h"

#include "TestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using testnodes::CountingProducer;
using testnodes::listed;
using wave::Environment;

namespace {

// One chunk as the processor base runs it: next tick, pull what feeds the outputs, end the chunk.
void chunk(Environment& env, std::vector<wave::Producer*> pulled, std::int32_t count = 64) {
    env.advanceTick();
    for (wave::Producer* p : pulled)
        p->pull(count);
    env.advance(count, 0);
}

} // namespace

TEST(Environment, ordersTheProcessListByPriority) {
    Environment env;
    CountingProducer first0(env), first1(env), back(env), second0(env), second1(env);
    first0.setProcessPriority(0);
    first1.setProcessPriority(1);
    back.setProcessPriority(7);
    second0.setProcessPriority(0);
    second1.setProcessPriority(1);
    // Equal priorities stand newest first, so second0 comes before first0. Priority 0 leads the
    // list, and leadingCount counts just that group.
    EXPECT_EQ(listed(env), (std::vector<wave::Producer*>{&second0, &first0, &second1, &first1, &back}));
    EXPECT_EQ(env.leadingCount(), 2);
}

TEST(Environment, advanceRendersWhatNobodyPulledAndFeedbackWritersAgain) {
    Environment env;
    CountingProducer pulled(env), unpulled(env), feedback(env), unregistered(env);
    pulled.setProcessPriority(1);
    unpulled.setProcessPriority(1);
    // Priority 0 earns this producer a second render with flags 2 although it is pulled;
    // `unpulled` gets its one render from the list.
    feedback.setProcessPriority(0);

    chunk(env, {&pulled, &feedback});

    EXPECT_EQ(pulled.rendersByFlags, (std::array<int, 3>{1, 0, 0})) << "pulled once, not rendered again";
    EXPECT_EQ(unpulled.rendersByFlags, (std::array<int, 3>{0, 1, 0})) << "rendered by the list with flags 1";
    EXPECT_EQ(feedback.rendersByFlags, (std::array<int, 3>{1, 0, 1})) << "pulled, then the feedback pass";
    EXPECT_EQ(unregistered.renders(), 0) << "a producer without a priority is not in the list";
    EXPECT_EQ(env.sampleTime(), 64);
}

TEST(Environment, advanceWithTheSkipFlagOnlyMovesTheSampleTime) {
    Environment env;
    CountingProducer listedProducer(env);
    listedProducer.setProcessPriority(0);
    env.advanceTick();
    env.advance(100, Environment::kSkipProcessList);
    EXPECT_EQ(listedProducer.renders(), 0);
    EXPECT_EQ(env.sampleTime(), 100);
}

TEST(Environment, resetModesChooseWhomToReset) {
    struct Case {
        std::int32_t mode;
        int activeResets;
        int inactiveResets;
        int childResets;
        bool fullResetTimeMoves;
        const char* catches;
    };
    const Case cases[] = {
        {Environment::kResetActive, 1, 0, 1, true, "mode 0 resets the active producers, here and below"},
        {Environment::kResetAll, 1, 1, 1, true, "mode 1 resets active and inactive producers"},
        {Environment::kResetTimeOnly, 0, 0, 0, false, "mode 2 resets no producer"},
        {Environment::kResetActiveHere, 1, 0, 0, true, "mode 3 leaves the children alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Environment env;
        Environment child;
        ASSERT_TRUE(env.addChild(child, 1));
        CountingProducer active(env), inactive(env), notListed(env), inChild(child);
        active.joinResetList();
        inactive.joinResetList();
        inactive.setActive(false);
        inChild.joinResetList();
        // setActive may reset the producer on its own, so the count is taken after it and the
        // check uses the difference.
        const int inactiveBefore = inactive.resets;
        // Moving the clock to 32 tells a time recorded by reset from the initial 0.
        env.advance(32, 0);

        env.reset(c.mode);

        EXPECT_EQ(active.resets, c.activeResets);
        EXPECT_EQ(inactive.resets - inactiveBefore, c.inactiveResets);
        EXPECT_EQ(notListed.resets, 0);
        EXPECT_EQ(inChild.resets, c.childResets);
        EXPECT_EQ(env.lastResetTime(), 32);
        EXPECT_EQ(env.lastFullResetTime(), c.fullResetTimeMoves ? 32 : 0);
    }
}

namespace {

// Records its id in a list shared by the listeners, which shows the order of the calls, and keeps
// the sender it was given. `calls` is not owned and has to outlive the listener.
struct RateListener {
    std::vector<int>* calls;
    int id;
    void rateChanged(void* sender) {
        calls->push_back(id);
        // The cast from void* holds only if the event passes the environment's own address as the
        // sender.
        seen = static_cast<Environment*>(sender);
    }
    Environment* seen = nullptr;
};

} // namespace

TEST(Environment, aRealSampleRateChangeResetsAndTellsNewestHandlerLast) {
    Environment env;
    Environment child;
    ASSERT_TRUE(env.addChild(child, 2));
    CountingProducer inactive(env);
    inactive.joinResetList();
    inactive.setActive(false);
    const int resetsBefore = inactive.resets;
    std::vector<int> calls;
    RateListener own{&calls, 0}, older{&calls, 1}, newer{&calls, 2};
    // The listener given to setHandler is told first and the added ones follow from newest to
    // oldest, hence 0, 2, 1 below.
    env.sampleRateChanged.setHandler(NotifyEvent::bind(own, &RateListener::rateChanged));
    env.sampleRateChanged.add(NotifyEvent::bind(older, &RateListener::rateChanged));
    env.sampleRateChanged.add(NotifyEvent::bind(newer, &RateListener::rateChanged));
    env.advance(10, 0);

    ASSERT_TRUE(env.setSampleRate(48000.0f));

    EXPECT_EQ(env.sampleRate(), 48000.0f);
    EXPECT_EQ(child.sampleRate(), 96000.0f) << "a child runs at its factor times the rate";
    EXPECT_EQ(inactive.resets - resetsBefore, 1) << "the whole reset list, active or not";
    EXPECT_EQ(env.lastResetTime(), 10);
    EXPECT_EQ(env.lastFullResetTime(), 10);
    EXPECT_EQ(calls, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(newer.seen, &env);
}

TEST(Environment, theSameSampleRateNeitherResetsNorTells) {
    Environment env;
    CountingProducer producer(env);
    producer.joinResetList();
    std::vector<int> calls;
    RateListener own{&calls, 0};
    env.sampleRateChanged.setHandler(NotifyEvent::bind(own, &RateListener::rateChanged));
    // With the clock at 10, an unwanted reset would show as a full reset time of 10.
    env.advance(10, 0);

    ASSERT_TRUE(env.setSampleRate(44100.0f));

    EXPECT_EQ(producer.resets, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(env.lastFullResetTime(), 0);
}

TEST(Environment, refusesASampleRateThatIsNoPositiveNumber) {
    // NaN compares false with every number and infinity is above zero, so a check for rate <= 0
    // alone would stop neither.
    for (const float rate :
         {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(rate);
        Environment env;
        EXPECT_FALSE(env.setSampleRate(rate));
        EXPECT_EQ(env.sampleRate(), 44100.0f);
    }
}

TEST(Environment, producersDeletedAfterTeardownBeganLeaveTheListsAlone) {
    Environment env;
    auto feedback = std::make_unique<CountingProducer>(env);
    auto other = std::make_unique<CountingProducer>(env);
    feedback->setProcessPriority(0);
    feedback->joinResetList();
    other->setProcessPriority(2);
    const std::vector<wave::Producer*> before = listed(env);

    // From here on deleted producers no longer touch the lists, so the entries and `before` are
    // left with dangling pointers: they can be compared but must not be followed.
    env.beginTeardown();
    feedback.reset();
    other.reset();

    EXPECT_EQ(listed(env), before);
    EXPECT_EQ(env.resetList().size(), 1u);
    EXPECT_EQ(env.leadingCount(), 1);
}

TEST(Environment, producersDeletedWhileRunningLeaveBothLists) {
    Environment env;
    CountingProducer stays(env);
    stays.setProcessPriority(1);
    {
        // The inner scope destroys `leaving` while the environment runs on, and its priority 0
        // entry must also come off the leading count.
        CountingProducer leaving(env);
        leaving.setProcessPriority(0);
        leaving.joinResetList();
    }
    EXPECT_EQ(listed(env), (std::vector<wave::Producer*>{&stays}));
    EXPECT_TRUE(env.resetList().empty());
    EXPECT_EQ(env.leadingCount(), 0);
}

TEST(Environment, childrenFollowTicksChunksAndTeardown) {
    Environment env;
    Environment child;
    ASSERT_TRUE(env.addChild(child, 1));
    CountingProducer inChild(child);
    inChild.setProcessPriority(1);

    // Nothing is pulled, so `inChild` is rendered by its own environment's list with flags 1; at a
    // factor of 1 the child moves by the same 16 samples.
    chunk(env, {}, 16);
    EXPECT_EQ(child.tick(), 1);
    EXPECT_EQ(child.sampleTime(), 16);
    EXPECT_EQ(inChild.rendersByFlags[1], 1);

    env.beginTeardown();
    EXPECT_TRUE(child.isTearingDown());
}

TEST(Environment, refusesAChildThatCannotBeOne) {
    Environment env;
    Environment child;
    Environment grandchild;
    EXPECT_FALSE(env.addChild(env, 1)) << "itself";
    EXPECT_FALSE(env.addChild(child, 0)) << "a factor below 1";
    ASSERT_TRUE(env.addChild(child, 1));
    EXPECT_FALSE(env.addChild(child, 1)) << "a child that has a parent already";
    ASSERT_TRUE(child.addChild(grandchild, 1));
    // `env` has no parent, so what rules it out is being the grandparent: the check has to look
    // further up than the direct parent.
    EXPECT_FALSE(grandchild.addChild(env, 1)) << "a loop of environments";
}

TEST(Environment, theZeroBlockIsSilenceOfTheMaximumBlockSize) {
    Environment env;
    const wave::BasicBlock<float>& zero = env.zeroBlock();
    ASSERT_GE(zero.count(), env.maxBlockSize());
    // The loop runs to capacity because the padding past count has to be silent as well.
    for (std::int32_t i = 0; i < zero.capacity(); ++i)
        EXPECT_EQ(zero[i], 0.0f);
}
