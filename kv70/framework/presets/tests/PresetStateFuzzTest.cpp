// Mutated preset-manager states (the host chunk's part) from fixed seeds: each load is accepted or refused,
// never crashes, never allocates beyond a bound of the input's size, and a refusal leaves the active slot
// and both compare slots as they were.
#include <random>

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "kv70/framework/component/tests/StateMutation.h"
#include "kv70/framework/presets/tests/PresetTestSupport.h"

namespace Qaln::DB {
namespace {

// The repository's scratch tree and the slot streams' first step come on top of what the input justifies.
constexpr std::size_t kFixedAllowance = 64 * 1024;

COMP::testing::Builder twoParameters() {
    return [](COMP::ComponentAudioBase& a) {
        a.createFloatParameter(new COMP::testing::FloatAdaptor, name("Level"), name("level"), nullptr, true, true);
        a.createIntParameter(new COMP::testing::IntAdaptor(0.0f, 3.0f), name("Mode"), name("mode"), nullptr, true,
                             true);
    };
}

TEST(PresetStateFuzz, mutatedStatesAreAcceptedOrRefusedWithinTheirBounds) {
    TestComponent source(twoParameters());
    ASSERT_TRUE(source.init({nullptr}));
    PresetManager sourceManager(source);
    source.audio()->parameters()[0]->setFloat(0.25f);
    ASSERT_TRUE(sourceManager.copyToOther());
    source.audio()->parameters()[0]->setFloat(0.75f);
    ASSERT_TRUE(sourceManager.selectB());
    MemoryStream out;
    openWriter(out);
    ASSERT_TRUE(sourceManager.saveState(out));
    const std::vector<std::uint8_t> original = writtenBytes(out);

    TestComponent component(twoParameters());
    ASSERT_TRUE(component.init({nullptr}));
    component.testAudio().changed.reserve(64);
    PresetManager manager(component);
    std::mt19937 random(0x504C4F58);
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes = original;
        COMP::testing::mutateState(bytes, random);
        const std::int32_t active = manager.activeSlot();
        const auto slotA = manager.slotBytes(PresetManager::kSlotA);
        const auto slotB = manager.slotBytes(PresetManager::kSlotB);
        component.testAudio().changed.clear();
        ByteReader in(bytes);
        allocation_test::startCounting();
        const bool ok = manager.loadState(in.get());
        const std::size_t largest = allocation_test::stopCounting().largest;
        ASSERT_LE(largest, 2 * bytes.size() + kFixedAllowance) << "round " << round;
        if (ok) {
            ++accepted;
            continue;
        }
        ++refused;
        ASSERT_EQ(manager.activeSlot(), active) << "round " << round;
        ASSERT_EQ(manager.slotBytes(PresetManager::kSlotA), slotA) << "round " << round;
        ASSERT_EQ(manager.slotBytes(PresetManager::kSlotB), slotB) << "round " << round;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace Qaln::DB
