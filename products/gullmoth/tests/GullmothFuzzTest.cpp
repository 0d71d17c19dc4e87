// Random chunks and random MIDI lists with a fixed seed: only chunks of a record's or a bank's exact size may
// change anything, names stay terminated, and (under the sanitizers) nothing is read past its input.
#include "products/gullmoth/GullmothBitmaps.h"
#include "products/gullmoth/tests/GullmothTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using gullmoth::testing::Instance;
using vst2::testing::ScriptedHost;

void expectTerminatedNames(Instance& fx) {
    for (VstInt32 p = 0; p < 5; ++p) {
        char name[kVstMaxProgNameLen + 8];
        std::memset(name, 'x', sizeof name);
        ASSERT_EQ(fx.dispatch(effGetProgramNameIndexed, p, 0, name), 1);
        ASSERT_LT(std::strlen(name), static_cast<std::size_t>(kVstMaxProgNameLen)) << "program " << p;
    }
    char current[kVstMaxProgNameLen + 8];
    fx.dispatch(effGetProgramName, 0, 0, current);
    ASSERT_LT(std::strlen(current), static_cast<std::size_t>(kVstMaxProgNameLen));
}

TEST(GullmothFuzz, changesNothingButForChunksOfExactSizesAndKeepsNamesTerminated) {
    ScriptedHost host;
    Instance fx;
    std::mt19937 random(20261227u);
    const int sizes[] = {56, 280};
    for (int round = 0; round < 3000; ++round) {
        const bool isPreset = random() % 2 == 0;
        int size = static_cast<int>(random() % 600);
        if (random() % 3 == 0) size = sizes[random() % 2];
        // Exactly as long as its bytes: a read past it is a sanitizer's fault.
        auto bytes = std::make_unique<unsigned char[]>(static_cast<std::size_t>(std::max(size, 1)));
        for (int i = 0; i < size; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(random());
        // Half of the exact ones carry values in the host's range, so that some are taken.
        if (size % 56 == 0 && random() % 2 == 0)
            for (int record = 0; record < size / 56; ++record)
                for (int v = 0; v < 6; ++v) {
                    const float value = static_cast<float>(random() % 1001) / 1000.0f;
                    std::memcpy(bytes.get() + record * 56 + 24 + 4 * v, &value, 4);
                }
        const std::vector<unsigned char> before = fx.chunk(false);
        const auto taken = fx.dispatch(effSetChunk, isPreset ? 1 : 0, size, bytes.get());
        if (size != (isPreset ? 56 : 280)) {
            ASSERT_EQ(taken, 0) << "size " << size;
            ASSERT_EQ(fx.chunk(false), before) << "size " << size;
        }
        expectTerminatedNames(fx);
        for (VstInt32 p = 0; p < 6; ++p) {
            const float value = fx.get(p);
            ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << p << ": " << value;
        }
    }
}

TEST(GullmothFuzz, takesRandomEventListsAndKeepsPlayingFiniteSound) {
    ScriptedHost host;
    Instance fx;
    std::mt19937 random(77u);
    std::vector<float> in(256), left(256), right(256);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.1f * static_cast<float>(i));
    for (int round = 0; round < 2000; ++round) {
        const int count = static_cast<int>(random() % 9);
        std::vector<std::unique_ptr<VstMidiEvent>> midi;
        std::vector<char> list(sizeof(VstEvents) + static_cast<std::size_t>(count) * sizeof(VstEvent*));
        auto* events = reinterpret_cast<VstEvents*>(list.data());
        events->numEvents = count;
        for (int i = 0; i < count; ++i) {
            midi.push_back(std::make_unique<VstMidiEvent>());
            VstMidiEvent& event = *midi.back();
            event.type = random() % 4 == 0 ? static_cast<VstInt32>(random() % 8) : kVstMidiType;
            event.byteSize = static_cast<VstInt32>(random());
            event.deltaFrames = static_cast<VstInt32>(random());
            for (char& b : event.midiData)
                b = static_cast<char>(random());
            // Mostly control changes with few numbers, so that learn and mapped changes meet.
            if (random() % 2 == 0) {
                event.midiData[0] = static_cast<char>(0xB0 | (random() % 16));
                event.midiData[1] = static_cast<char>(random() % 4);
            }
            events->events[i] = reinterpret_cast<VstEvent*>(&event);
        }
        if (random() % 50 == 0) fx.effect->toggleMidiLearn(static_cast<VstInt32>(random() % 8) - 1);
        ASSERT_EQ(fx.dispatch(effProcessEvents, 0, 0, events), 1);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {left.data(), right.data()};
        fx.record()->processReplacing(fx.record(), ins, outs, 256);
        for (std::size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "round " << round;
    }
    expectTerminatedNames(fx);
}

// The plug-in's own bitmap resources, their headers mutated and their ends cut: each is read whole or refused,
// copied to blocks of exactly their size so that a read past one is the sanitizer's to see.
TEST(GullmothFuzz, readsMutatedBitmapResourcesWholeOrRefusesThem) {
    std::mt19937 random(10006u);
    for (const BitmapResource& resource : gullmothBitmaps()) {
        ASSERT_TRUE(CBitmap::readBmp(resource.data, resource.size)) << resource.id;
        if (resource.size > 200000) continue; // the large ones add nothing but time
        for (int round = 0; round < 300; ++round) {
            std::vector<unsigned char> bytes(resource.data, resource.data + resource.size);
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e)
                bytes[random() % 54] = static_cast<unsigned char>(random());
            if (random() % 3 == 0) bytes.resize(random() % (bytes.size() + 1));
            auto exact = std::make_unique<unsigned char[]>(std::max<std::size_t>(bytes.size(), 1));
            std::copy(bytes.begin(), bytes.end(), exact.get());
            const auto decoded = CBitmap::readBmp(exact.get(), bytes.size());
            if (decoded) {
                ASSERT_EQ(decoded->pixels.size(),
                          static_cast<std::size_t>(decoded->width) * static_cast<std::size_t>(decoded->height));
            }
        }
    }
}

} // namespace
