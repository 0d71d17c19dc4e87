/*
 * Checks that a parameter tells up to 31 attached pollers about its changes, through one bit for
 * each, and that edit gestures reach the host. Attaching takes a free bit and marks it; a change
 * sets the bits in use, and hasChanged() synchronises the parameter with the engine, then reports
 * and clears its own poller's bit. The fixture joins a component with two parameters to a host
 * link that records calls in order, so a test can act at one end and look at the other. As a poll
 * clears what it reports, the order of the hasChanged() assertions matters.
 */
#include "kv70/framework/gui/ParameterPoller.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/gui/ParameterHostLink.h"

namespace Qaln::GUI {
namespace {

using COMP::testing::name;

/** What reaches the host, in order: 'b' begin-edit, 'a' automate, 'e' end-edit. Locked: a poll on another
    thread may report a synchronised value too. */
class GestureLink : public COMP::HostLink {
public:
    struct Call {
        char kind;
        std::int32_t index;
        float value;
        std::int32_t immediate;
    };
    void automate(std::int32_t index, float value, std::int32_t immediate) override { record({'a', index, value, immediate}); }
    void parametersChanged(std::int32_t) override {}
    void beginEdit(std::int32_t index, std::int32_t immediate) override { record({'b', index, 0.0f, immediate}); }
    void endEdit(std::int32_t index, std::int32_t immediate) override { record({'e', index, 0.0f, immediate}); }
    std::vector<Call> calls;

private:
    // The three recorded kinds of call all come through here, so one lock covers the list. The
    // tests read calls without it, which works only while no second thread is polling.
    void record(const Call& call) {
        const std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
    }
    std::mutex lock;
};

class CountingPoller : public ParameterPoller {
public:
    int attachments = 0;

protected:
    void onAttached() override { ++attachments; }
};

class PollerFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(component.init({&host})); }
    // Index 0 here and index 1 below follow the order in which the component's lambda creates the
    // parameters; swapping those two calls would swap gain() and meter().
    COMP::ParameterBase& gain() { return *component.audio()->parameters()[0]; }
    COMP::ParameterBase& meter() { return *component.audio()->parameters()[1]; }

    // Declared before the component and therefore destroyed after it: the component is given this
    // object's address in SetUp().
    GestureLink host;
    COMP::testing::TestComponent component{[](COMP::ComponentAudioBase& a) {
        a.createFloatParameter(new COMP::testing::FloatAdaptor, name("Gain"), name("gain"), nullptr, true, true);
        a.createFloatParameter(new COMP::testing::MeterAdaptor, name("Meter"), name("meter"), nullptr, false, true);
    }};
};

struct SlotCase {
    int position; // 1-based order of attachment to one parameter
    bool getsABit;
    const char* catches;
};
constexpr SlotCase kSlots[] = {
    {1, true, "the first poller takes bit 0"},
    {31, true, "bit 30 is the last one handed out"},
    {32, false, "a 32nd poller gets bit 31, which the parameter never sets for a poller"},
    {33, false, "a full parameter keeps refusing"},
};

TEST_F(PollerFixture, thirtyOnePollersOfOneParameterReportChangesAndTheRestNever) {
    std::vector<std::unique_ptr<CountingPoller>> pollers;
    // 33 pollers are the 31 that get a bit and two that do not, so that both the first refusal and
    // a repeated one are met.
    for (int i = 0; i < 33; ++i) {
        pollers.push_back(std::make_unique<CountingPoller>());
        pollers.back()->attach(gain());
    }
    for (const SlotCase& c : kSlots) {
        SCOPED_TRACE(c.catches);
        CountingPoller& poller = *pollers[static_cast<std::size_t>(c.position - 1)];
        EXPECT_TRUE(poller.isBound());
        EXPECT_EQ(poller.attachments, 1);
        EXPECT_EQ(poller.mask() != 0, c.getsABit);
        EXPECT_EQ(poller.mask() & ~COMP::ParameterBase::kListenerBitMask, 0u);
        EXPECT_EQ(poller.hasChanged(), c.getsABit) << "the first poll after attaching";
        EXPECT_FALSE(poller.hasChanged()) << "the poll cleared the bit";
    }
    gain().setFloat(0.4f);
    for (const SlotCase& c : kSlots) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(pollers[static_cast<std::size_t>(c.position - 1)]->hasChanged(), c.getsABit) << "after a change";
    }
    // Bits 0 to 30 are all taken, so after this detach bit 4 is the only one free, and the late
    // poller's mask must be 1 << 4, which is 16.
    pollers[4]->detach();
    CountingPoller late;
    late.attach(gain());
    EXPECT_EQ(late.mask(), 1u << 4) << "a detached poller's bit is handed out again";
}

TEST_F(PollerFixture, aPollSynchronisesTheParameterFirstAndAttachingMarksEveryPoller) {
    ParameterPoller first;
    first.attach(meter());
    ASSERT_TRUE(first.hasChanged());
    EXPECT_FALSE(first.hasChanged());
    // Written straight into the engine's values, past the parameter, so no bit is set yet. The
    // next poll can see 0.7 only by synchronising before it looks at its bit.
    component.dsp().core().values[5] = 0.7f;
    EXPECT_TRUE(first.hasChanged()) << "a value changed in the engine is seen through the synchronisation";
    EXPECT_FLOAT_EQ(first.value(), 0.7f);
    EXPECT_FALSE(first.hasChanged());
    ParameterPoller second;
    second.attach(meter());
    EXPECT_TRUE(first.hasChanged()) << "a new binding marks the earlier pollers too";
    EXPECT_TRUE(second.hasChanged());
}

TEST_F(PollerFixture, anUnboundPollerReportsNothingAndReadsZero) {
    ParameterPoller poller;
    EXPECT_FALSE(poller.isBound());
    EXPECT_FALSE(poller.hasChanged());
    EXPECT_EQ(poller.value(), 0.0f);
    // Gestures on an unbound poller have no parameter to report. The check for a single host call
    // at the end of the test covers these two as well, since the list is not cleared in between.
    poller.beginEdit();
    poller.endEdit();
    poller.attach(gain());
    // Kept before the detach, so that the same bit can still be looked up in the parameter
    // afterwards.
    const std::uint32_t bit = poller.mask();
    poller.detach();
    EXPECT_FALSE(poller.hasChanged()) << "detached";
    gain().setFloat(0.3f);
    EXPECT_EQ(gain().pendingChangeBits() & bit, 0u) << "a released bit is not set by a change";
    EXPECT_TRUE(host.calls.size() == 1 && host.calls[0].kind == 'a') << "only the set's own automation";
}

struct GestureCase {
    std::int32_t hostIndex;
    const char* expected; // kinds of the host calls in order
    const char* catches;
};
constexpr GestureCase kGestures[] = {
    {0, "bae", "a host parameter gets begin-edit, automate and end-edit"},
    {7, "bae", "the parameter's own host index is reported, not its list position"},
    {-1, "", "a parameter that is not a host parameter makes no call at all"},
};

TEST_F(PollerFixture, editGesturesReachTheHostAtOnceForHostParametersOnly) {
    for (const GestureCase& c : kGestures) {
        SCOPED_TRACE(c.catches);
        host.calls.clear();
        // The same parameter is used in each case with another index. 7 differs from its list
        // position 0, so reporting the position instead would fail.
        gain().setHostIndex(c.hostIndex);
        ParameterPoller poller;
        poller.attach(gain());
        poller.beginEdit();
        const bool automated = ParameterHostLink::of(gain()).setValue(gain());
        poller.endEdit();
        EXPECT_EQ(automated, c.hostIndex >= 0);
        std::string kinds;
        for (const GestureLink::Call& call : host.calls) {
            kinds += call.kind;
            EXPECT_EQ(call.index, c.hostIndex);
            EXPECT_EQ(call.immediate, 1);
        }
        EXPECT_EQ(kinds, c.expected);
        if (kinds == "bae") {
            // In the order begin, automate, end, entry 1 is the automate call, the one that
            // carries a value; the other two are recorded with 0.
            EXPECT_FLOAT_EQ(host.calls[1].value, gain().normalizedValue());
        }
    }
}

TEST(ParameterHostLink, aParameterWithoutALinkAnswersFalse) {
    COMP::testing::TestComponent component([](COMP::ComponentAudioBase& a) {
        a.createFloatParameter(new COMP::testing::FloatAdaptor, name("Gain"), name("gain"), nullptr, true, true);
    });
    ASSERT_TRUE(component.init({nullptr}));
    COMP::ParameterBase& gain = *component.audio()->parameters()[0];
    // Rules out the other reason for a refusal: with a host index of 0 or more, the three false
    // answers can only come from the missing link.
    ASSERT_GE(gain.hostIndex(), 0);
    ParameterHostLink link = ParameterHostLink::of(gain);
    EXPECT_FALSE(link.beginEdit(gain));
    EXPECT_FALSE(link.setValue(gain));
    EXPECT_FALSE(link.endEdit(gain));
}

// One poller polls on its own thread while the other thread changes the parameter and polls a second poller:
// every change must reach the second, whatever the first clears in between.
TEST_F(PollerFixture, aPollClearsOnlyItsOwnBitWhileTheParameterSetsThem) {
    constexpr int kChanges = 400000;
    ParameterPoller busy;
    ParameterPoller watched;
    busy.attach(gain());
    watched.attach(gain());
    // Takes away the mark left by attaching; otherwise the first poll in the loop would be true
    // even without the change.
    ASSERT_TRUE(watched.hasChanged());
    component.testAudio().recordChanges = false;
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done.load())
            (void)busy.hasChanged();
    });
    int missed = 0;
    // The values run from 1/4097 to 4096/4097, strictly between 0 and 1, and one comes back only
    // after 4096 changes.
    for (int i = 0; i < kChanges; ++i) {
        // A value not used for a long while: a poll that takes up a stale value on the other thread never
        // makes this set a repetition.
        gain().setFloat(static_cast<float>(i % 4096 + 1) / 4097.0f);
        // Polled on the thread that made the change, so the bit must be set by now. If the other
        // poller's clear wrote back an older set of bits, this one would be lost and counted as
        // missed.
        if (!watched.hasChanged())
            ++missed;
    }
    done = true;
    poller.join();
    EXPECT_EQ(missed, 0);
}

} // namespace
} // namespace Qaln::GUI
