// Mutated component state streams from fixed seeds: each read is accepted or refused, never crashes, never
// allocates beyond a bound of the input's size, and a refusal leaves the form mode and activation as they
// were (and every value, when the mutation only cut the stream).
#include <random>

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "kv70/framework/component/tests/StateMutation.h"
#include "kv70/framework/component/tests/TestComponent.h"

namespace Qaln::COMP::testing {
namespace {

using Zh::Zbl::MemoryStream;

constexpr std::size_t kFixedAllowance = 1024;

Builder mixed() {
    return [](ComponentAudioBase& a) {
        a.createFloatParameter(new FloatAdaptor, name("Decay"), name("decay"), nullptr, true, true);
        a.createIntParameter(new IntAdaptor(0.0f, 3.0f), name("Mode"), name("mode"), nullptr, true, true);
        a.createBoolParameter(new BoolAdaptor, name("Freeze"), name("freeze"), nullptr, true, true);
        a.createFloatParameter(new MeterAdaptor, name("Meter"), name("meter"), nullptr, false, true);
        a.createFloatParameter(new FloatAdaptor, name("A rather longer parameter name"), name("long"), nullptr,
                               true, true);
    };
}

TEST(ComponentStateFuzz, mutatedStatesAreAcceptedOrRefusedWithinTheirBounds) {
    TestComponent source(mixed());
    ASSERT_TRUE(source.init({nullptr}));
    source.audio()->parameters()[0]->setFloat(0.8f);
    source.audio()->parameters()[1]->setInt(2);
    MemoryStream out;
    openWriter(out);
    ASSERT_TRUE(source.writeState(out, false));
    const std::vector<std::uint8_t> original = writtenBytes(out);

    TestComponent component(mixed());
    ASSERT_TRUE(component.init({nullptr}));
    component.setSampleRate(44100.0f, 128);
    component.testAudio().changed.reserve(64);
    std::mt19937 random(0x5A68243E);
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> bytes = original;
        const bool cutOnly = mutateState(bytes, random);
        std::vector<float> before;
        for (const auto& p : component.audio()->parameters())
            before.push_back(p->asFloat());
        const std::int32_t mode = component.formMode();
        const bool inactive = component.isInactive();

        // The recorder of changes keeps its capacity: its own growth is not the read's.
        component.testAudio().changed.clear();
        ByteReader in(bytes);
        allocation_test::startCounting();
        const bool ok = component.readState(in.get(), static_cast<std::int64_t>(bytes.size()), false);
        const std::size_t largest = allocation_test::stopCounting().largest;
        ASSERT_LE(largest, 2 * bytes.size() + kFixedAllowance) << "round " << round;
        if (ok) {
            ++accepted;
            continue;
        }
        ++refused;
        ASSERT_EQ(component.formMode(), mode) << "round " << round;
        ASSERT_EQ(component.isInactive(), inactive) << "round " << round;
        if (!cutOnly)
            continue;
        for (std::size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(component.audio()->parameters()[i]->asFloat(), before[i]) << "round " << round;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace Qaln::COMP::testing
