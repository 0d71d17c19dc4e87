// Mutated component state streams from fixed seeds: each read is accepted or refused, never crashes, never
// allocates beyond a bound of the input's size, and a refusal leaves the form mode and activation as they
// were (and every value, when the mutation only cut the stream).
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include <gtest/gtest.h>

#include "kv70/framework/component/tests/TestComponent.h"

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
        const int kind = static_cast<int>(random() % 4);
        const bool cutOnly = kind == 3;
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
        std::vector<float> before;
        for (const auto& p : component.audio()->parameters())
            before.push_back(p->asFloat());
        const std::int32_t mode = component.formMode();
        const bool inactive = component.isInactive();

        // The recorder of changes keeps its capacity: its own growth is not the read's.
        component.testAudio().changed.clear();
        ByteReader in(bytes);
        largest = 0;
        watching = true;
        const bool ok = component.readState(in.get(), static_cast<std::int64_t>(bytes.size()), false);
        watching = false;
        ASSERT_LE(largest.load(), 2 * bytes.size() + kFixedAllowance) << "round " << round;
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
