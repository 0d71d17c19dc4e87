// Random chunks, preset files and bank files with a fixed seed: refused ones change nothing, accepted ones
// leave only finite values in 0..1 and terminated names, and (under the sanitizers) nothing is read past its
// input.
#include "products/sorvan/tests/SorvanTesting.h"

#include "platform/system/MessageBox.h"
#include "platform/testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using platform::CapturedMessages;
using platform::testing::TemporaryFolder;
using sorvan::testing::Instance;
using vst2::testing::ScriptedHost;
using namespace sorvan;

using Bytes = std::vector<unsigned char>;

/** A valid record mutated: its size changed now and then, some bytes replaced, its version word and some
    values set to telling ones. */
Bytes mutate(const Bytes& valid, std::mt19937& random) {
    Bytes bytes = valid;
    // About one round in three gets a new length from 0 to valid.size() + 15. Growth pads with
    // zero bytes, and a length of 0 is why the steps below check the size first.
    if (random() % 3 == 0) bytes.resize(random() % (valid.size() + 16));
    const std::size_t changes = random() % 8;
    for (std::size_t i = 0; i < changes && !bytes.empty(); ++i)
        bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
    // The word is stored low byte first, so 256 goes in as 00 01, which is version 1 with its
    // bytes swapped, and 512 likewise mirrors 2.
    if (bytes.size() >= 8 && random() % 2 == 0) {
        constexpr std::uint16_t kVersions[] = {0, 1, 2, 3, 256, 512, 0xFFFF};
        const std::uint16_t version = kVersions[random() % std::size(kVersions)];
        bytes[6] = static_cast<unsigned char>(version);
        bytes[7] = static_cast<unsigned char>(version >> 8);
    }
    // NaN compares false with everything, so a range check built from "below 0 or above 1" would
    // let it through. 0.5 and the denormal are within range and may be accepted.
    constexpr float kValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 1e30f,
                                 -3.0f,
                                 2.0f,
                                 0.5f,
                                 std::numeric_limits<float>::denorm_min()};
    const std::size_t values = random() % 3;
    for (std::size_t i = 0; i < values && bytes.size() >= 4; ++i) {
        // Picks a whole four-byte slot, so at + 3 stays inside: 10 bytes give slots 0 and 4, and
        // the last two bytes are left alone. Slot 4 also covers the version word.
        const std::size_t at = (random() % (bytes.size() / 4)) * 4;
        const auto word = std::bit_cast<std::uint32_t>(kValues[random() % std::size(kValues)]);
        for (int b = 0; b < 4; ++b)
            bytes[at + static_cast<std::size_t>(b)] = static_cast<unsigned char>(word >> (8 * b));
    }
    return bytes;
}

// Checks the state twice, in the serialised bank for all twelve programs and through the live
// parameters. A failed ASSERT returns from this helper only, so the calling test goes on with its
// rounds.
void expectSound(Instance& fx) {
    const Bytes bank = fx.chunk(false);
    for (int k = 0; k < 12; ++k) {
        const std::size_t at =
            record::kBankProgramsOffset + static_cast<std::size_t>(k) * record::kProgramSize;
        ASSERT_LT(std::strlen(fx.effect->bank().programs[static_cast<std::size_t>(k)].name),
                  record::kNameSize);
        for (int i = 0; i < kParameterCount; ++i) {
            float value;
            std::memcpy(&value, bank.data() + at + record::kValuesOffset + 4 * static_cast<std::size_t>(i),
                        4);
            ASSERT_TRUE(std::isfinite(value) && value >= 0.0f && value <= 1.0f)
                << "program " << k << " value " << i;
        }
    }
    // NaN fails both comparisons, so no separate finiteness check is needed here.
    for (int i = 0; i < kParameterCount; ++i)
        ASSERT_TRUE(fx.get(i) >= 0.0f && fx.get(i) <= 1.0f) << i;
}

TEST(SorvanFuzz, refusedChunksAndFilesChangeNothingAndAcceptedOnesLeaveValuesInRange) {
    ScriptedHost host;
    Instance fx;
    TemporaryFolder folder;
    CapturedMessages captured;
    // Draws use % on the raw generator, whose sequence the standard fixes, so a round number in a
    // failure leads back to the same input.
    std::mt19937 random(20261227u);
    // Every mutation starts from these untouched records, not from the current state, so accepted
    // damage doesn't build up in the inputs.
    const Bytes validPreset = fx.chunk(true);
    const Bytes validBank = fx.chunk(false);
    const std::vector<float> in = sorvan::testing::noise(0.9, 256);
    int accepted = 0;
    for (int round = 0; round < 1200; ++round) {
        const int kind = static_cast<int>(random() % 4); // preset chunk, bank chunk, preset file, bank file
        const bool isPreset = kind % 2 == 0;
        const Bytes bytes = mutate(isPreset ? validPreset : validBank, random);
        // Taken anew each round because an accepted record changes the state. The whole bank is
        // compared even for a preset, which would show a change to another program.
        const Bytes before = fx.chunk(false);
        bool isTaken;
        if (kind < 2) {
            // Exactly as long as its bytes: a read past it is a sanitizer's finding.
            auto exact = std::make_unique<unsigned char[]>(std::max<std::size_t>(bytes.size(), 1));
            std::memcpy(exact.get(), bytes.data(), bytes.size());
            isTaken = fx.dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(bytes.size()),
                                  exact.get()) == 1;
        } else {
            const std::string path = folder / (isPreset ? "fuzz.vzqp" : "fuzz.vzqb");
            // The temporary stream closes at the end of this statement, so the file is complete
            // before it is loaded. Truncation drops the tail of a longer earlier one.
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            isTaken = isPreset ? fx.effect->loadPreset(path) : fx.effect->loadBank(path);
        }
        if (!isTaken) {
            ASSERT_EQ(fx.chunk(false), before) << "round " << round;
        }
        accepted += isTaken ? 1 : 0;
        expectSound(fx);
        // Runs audio with whatever state the round left, so accepted values also pass through the
        // processing.
        fx.play(in, 256);
    }
    // The mutations leave enough records whole that both answers are exercised.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(captured.messages().size(), 100u);
}

} // namespace
