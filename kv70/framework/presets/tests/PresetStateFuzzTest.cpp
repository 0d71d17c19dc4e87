// Mutated preset-manager states (the host chunk's part) from fixed seeds: each load is accepted or refused,
// never crashes, never allocates beyond a bound of the input's size, and a refusal leaves the active slot
// and both compare slots as they were.
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include <gtest/gtest.h>

#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/presets/PresetManager.h"

namespace {
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void* allocate(std::size_t bytes) {
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
        }
    }
    if (void* p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace Qaln::DB {
namespace {

using COMP::testing::ByteReader;
using COMP::testing::name;
using COMP::testing::openWriter;
using COMP::testing::TestComponent;
using COMP::testing::writtenBytes;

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
    Zh::Zbl::MemoryStream out;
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
        const int kind = static_cast<int>(random() % 4);
        if (kind == 0) {
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
                bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        } else if (kind == 1) {
            const std::size_t at = random() % (bytes.size() - 3);
            const auto word = static_cast<std::uint32_t>(random());
            for (int i = 0; i < 4; ++i)
                bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
        } else if (kind == 2) {
            bytes.insert(bytes.begin() + static_cast<long>(random() % bytes.size()), 1 + random() % 8,
                         static_cast<std::uint8_t>(random()));
        } else {
            bytes.resize(random() % bytes.size());
        }
        const std::int32_t active = manager.activeSlot();
        const auto slotA = manager.slotBytes(PresetManager::kSlotA);
        const auto slotB = manager.slotBytes(PresetManager::kSlotB);
        component.testAudio().changed.clear();
        ByteReader in(bytes);
        largest = 0;
        watching = true;
        const bool ok = manager.loadState(in.get());
        watching = false;
        ASSERT_LE(largest.load(), 2 * bytes.size() + kFixedAllowance) << "round " << round;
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
