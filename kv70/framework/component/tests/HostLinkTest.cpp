/*
 * Checks the link that forwards a component's reports to an interface base. A set on a parameter
 * goes through the component to InterfaceHostLink and on to RecordingInterface, which stores the
 * arguments for comparison. A rebuilt parameter list takes the same path as a list change.
 */
#include "kv70/framework/component/HostLink.h"

#include <vector>

#include <gtest/gtest.h>

#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/interface/InterfaceBase.h"
#include "kv70/framework/interface/Transport.h"

namespace Qaln::COMP::testing {
namespace {

/** An interface base that records what reaches the host. */
class RecordingInterface : public Zh::Trel::InterfaceBase {
public:
    RecordingInterface() : InterfaceBase(2, 2) {}
    bool sendMidiToHost(const Zh::Trel::InstrumentEvent&) override { return false; }
    void beginEdit(std::int32_t, std::int32_t) override {}
    void automate(std::int32_t index, float value, std::int32_t immediate) override {
        automated.push_back({index, value, immediate});
    }
    void endEdit(std::int32_t, std::int32_t) override {}
    void programsChanged() override {}
    void parametersChanged(std::int32_t index) override { changed.push_back(index); }
    void refreshDisplay() override {}
    void refreshDisplayRange(std::int32_t, std::int32_t) override {}
    void latencyChanged() override {}
    void getTransport(Zh::Trel::TransportState&) override {}
    std::vector<RecordingHostLink::Automation> automated;
    std::vector<std::int32_t> changed;
};

TEST(InterfaceHostLink, changesReachTheInterfaceAtOnceAndTheListChangeAsMinusOne) {
    // The order of these locals matters: the link refers to the base and the component holds the
    // link, so they must be destroyed in reverse.
    RecordingInterface base;
    InterfaceHostLink link(base);
    TestComponent component([](ComponentAudioBase& a) {
        // Cleared while the list is being built, so the hidden parameter takes no host index and
        // Level, created second, gets index 0.
        a.createFloatParameter(new FloatAdaptor, name("Hidden"), name("h"), nullptr, true, true)
            .clearFlags(ParameterBase::kHostVisible);
        a.createFloatParameter(new FloatAdaptor, name("Level"), name("l"), nullptr, true, true);
    });
    ASSERT_TRUE(component.init({&link}));
    component.audio()->findParameter(name("Level"))->setFloat(0.125f);
    // Both parameters write to the same engine slot. 0.25 differs from the 0.125 just set, so this
    // is a real change and the flag alone keeps it from the host.
    component.audio()->findParameter(name("Hidden"))->setFloat(0.25f);
    ASSERT_EQ(base.automated.size(), 1u) << "the hidden parameter is never reported";
    EXPECT_EQ(base.automated[0].index, 0);
    EXPECT_FLOAT_EQ(base.automated[0].value, 0.125f);
    EXPECT_EQ(base.automated[0].immediate, 1);
    component.audio()->rebuildParameterList();
    // A size of 1 also shows that the first build during init sent no list change.
    ASSERT_EQ(base.changed.size(), 1u);
    EXPECT_EQ(base.changed[0], -1);
}

} // namespace
} // namespace Qaln::COMP::testing
