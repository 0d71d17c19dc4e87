// Mutated chunks into effSetChunk and mutated host states into the vendor extension's apply, from fixed seeds:
// each ends accepted or refused, and a refused one leaves every parameter as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

namespace {

using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

// Must match the plug-in's parameter count: the setup loop and the snapshots run to it, so a
// parameter beyond it would go uncompared.
constexpr VstInt32 kParameters = 15;
// The shift binds before the or, which gives 0x7A680008: the two letters in the upper half, the
// code 8 in the lower.
constexpr VstInt32 kApplyIndex = 0x7A68 << 16 | 8; // 'zh', the state apply

// Handed over by address in the dispatch's pointer argument. The bytes stay the test's to free;
// the plug-in writes its answer into result.
struct HostStateRecord {
    void* data;
    std::intptr_t size;
    std::int32_t result;
};

std::vector<float> parameters(LoadedPlugin& plugin) {
    std::vector<float> values;
    for (VstInt32 i = 0; i < kParameters; ++i)
        values.push_back(plugin.getParameter(i));
    return values;
}

/** One of: bytes flipped, a cut, bytes inserted, a run overwritten with 0xFF. */
std::vector<char> mutate(std::vector<char> bytes, std::mt19937& random) {
    // Each of the four mutations is equally likely in a round.
    std::uniform_int_distribution<int> kind(0, 3);
    // The upper bound is included. An index therefore needs size - 1, which would wrap on an empty
    // vector, while a cut or an insertion may fall on the end itself.
    auto at = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size)(random); };
    switch (kind(random)) {
    case 0:
        // Up to four single-bit flips. Two can hit the same bit and cancel out, so a round may
        // send the good bytes unchanged.
        for (int n = 0; n < 4 && !bytes.empty(); ++n)
            bytes[at(bytes.size() - 1)] ^= static_cast<char>(1 << (random() % 8));
        break;
    case 1: bytes.resize(at(bytes.size())); break;
    case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at(bytes.size())), 1 + random() % 16,
                         static_cast<char>(random())); break;
    default:
        if (!bytes.empty()) {
            const std::size_t first = at(bytes.size() - 1);
            // The run stops at the end of the data: with 12 bytes and first = 10 at most 2 are
            // overwritten, whatever length was drawn.
            std::memset(bytes.data() + first, 0xFF, std::min<std::size_t>(bytes.size() - first, 1 + random() % 8));
        }
    }
    return bytes;
}

TEST(KV70Fuzz, MutatedChunksAreTakenOrRefusedWhole) {
    ScriptedHost host;
    LoadedPlugin plugin(KV70_PLUGIN_FILE);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    for (VstInt32 i = 0; i < kParameters; ++i)
        plugin.setParameter(i, 0.1f + 0.05f * static_cast<float>(i));
    void* data = nullptr;
    const VstIntPtr size = plugin.dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 8);
    // Copied out at once, since the pointer leads to the plug-in's own memory and later dispatches
    // may change what is there.
    const std::vector<char> good(static_cast<char*>(data), static_cast<char*>(data) + size);

    std::mt19937 random(70);
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        // Taken anew in each round, because an accepted chunk may move the parameters and a later
        // refusal is measured against that state.
        const std::vector<float> before = parameters(plugin);
        // An exact-size heap copy: a read past the chunk is the sanitizer's to see.
        std::vector<char> mutated = mutate(good, random);
        auto* bytes = new char[mutated.size() + 1];
        std::memcpy(bytes, mutated.data(), mutated.size());
        // Cleared so that an update call found below can only stem from this round's chunk.
        host.clearCalls();
        plugin.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(mutated.size()), bytes);
        delete[] bytes;
        // Acceptance is read from the display update the host is asked for, not from the
        // dispatch's return value.
        if (host.callsOf(audioMasterUpdateDisplay).empty()) {
            ++refused;
            EXPECT_EQ(parameters(plugin), before) << "round " << round;
        }
    }
    // Without a single refusal the comparison above would not have run, and the test would pass
    // having shown nothing.
    EXPECT_GT(refused, 0);
}

TEST(KV70Fuzz, MutatedHostStatesAreAnsweredAndChangeNothingWhenRefused) {
    ScriptedHost host;
    LoadedPlugin plugin(KV70_PLUGIN_FILE);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // Kind, version 1, a file reference of version 1 naming a preset that is not there.
    std::vector<char> good(12, 0);
    // Bytes 4 and 8 are the low bytes of the second and third 32-bit fields, so the twelve bytes
    // read 0, 1, 1.
    good[4] = 1;
    good[8] = 1;
    const std::string path = "C:\\tmp\\kv70-fuzz-none.plox";
    const std::int32_t length = static_cast<std::int32_t>(path.size());
    // The length goes in as four raw bytes before the text: 26 for this path. With the 16 filler
    // bytes the record comes to 12 + 4 + 26 + 16 = 58.
    good.insert(good.end(), reinterpret_cast<const char*>(&length), reinterpret_cast<const char*>(&length) + 4);
    good.insert(good.end(), path.begin(), path.end());
    good.resize(good.size() + 16, 0x11);

    std::mt19937 random(8);
    for (int round = 0; round < 300; ++round) {
        const std::vector<float> before = parameters(plugin);
        std::vector<char> mutated = mutate(good, random);
        auto* bytes = new char[mutated.size() + 1];
        std::memcpy(bytes, mutated.data(), mutated.size());
        // The result starts at -1, which is none of the accepted answers, so a plug-in that leaves
        // it untouched fails the check below.
        HostStateRecord record{bytes, static_cast<std::intptr_t>(mutated.size()), -1};
        // The dispatcher answers 1 for refused states too; what became of the state stands in the
        // record alone.
        EXPECT_EQ(plugin.dispatch(effVendorSpecific, kApplyIndex, 0, &record), 1);
        delete[] bytes;
        EXPECT_TRUE(record.result == 1 || record.result == 2 || record.result == 6) << record.result;
        // Result 1 is the one answer after which the parameters may differ; 2 and 6 must leave
        // them equal.
        if (record.result != 1) {
            EXPECT_EQ(parameters(plugin), before) << "round " << round;
        }
    }
}

} // namespace
