// Random chunks, program files and pictures with a fixed seed: only the exact sizes change anything, names stay
// terminated, the crowd keeps playing finite sound and (under the sanitizers) nothing is read past its input.
#include "platform/vstgui/CBitmap.h"
#include "products/duskhall/DuskhallResources.h"
#include "products/duskhall/ProgramFile.h"
#include "products/duskhall/tests/DuskhallTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using duskhall::testing::Instance;
using vst2::testing::ScriptedHost;
using namespace duskhall::layout;

// Checks each name twice, as the host receives it and as the bank holds it. A failed ASSERT leaves
// only this helper; the calling test goes on.
void expectTerminatedNames(Instance& fx) {
    for (VstInt32 p = 0; p < kProgramCount; ++p) {
        char name[kVstMaxProgNameLen + 8];
        // Filled with a letter, so that a terminator found in the buffer must have come from the
        // effect.
        std::memset(name, 'x', sizeof name);
        ASSERT_EQ(fx.dispatch(effGetProgramNameIndexed, p, 0, name), 1);
        ASSERT_LT(std::strlen(name), static_cast<std::size_t>(kNameSize)) << "program " << p;
        ASSERT_LT(std::strlen(fx.effect->crowd().bank().programs[static_cast<std::size_t>(p)].name),
                  static_cast<std::size_t>(kNameSize));
    }
}

TEST(DuskhallFuzz, changesNothingButForChunksOfExactSizesAndKeepsNamesTerminatedAndSoundFinite) {
    ScriptedHost host;
    Instance fx;
    std::mt19937 random(20261227u);
    struct Exact {
        int size;
        bool isPreset;
    };
    // Size and kind count together: a bank's size sent as a preset is not exact.
    constexpr Exact kExact[] = {
        {kProgramSize, true}, {kOldProgramSize, true}, {kBankSize, false}, {kOldBankSize, false}};
    std::vector<float> in(256), left(256), right(256);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.1f * static_cast<float>(i));
    for (int round = 0; round < 300; ++round) {
        bool isPreset = random() % 2 == 0;
        int size = static_cast<int>(random() % 80000);
        if (random() % 2 == 0) {
            // Half the rounds start from a size that loads, and a quarter of those shift it by -1,
            // 0 or 1. About 5 in 12 rounds thus load, some 125 of the 300, and the near misses
            // test the edges.
            const Exact& exact = kExact[random() % 4];
            size = exact.size + (random() % 4 == 0 ? static_cast<int>(random() % 3) - 1 : 0);
            isPreset = exact.isPreset;
        }
        // Exactly as long as its bytes: a read past it is a sanitizer's fault. Mostly bytes, sometimes whole
        // floats of the host's range so that the crowd plays what it was given.
        auto bytes = std::make_unique<unsigned char[]>(static_cast<std::size_t>(std::max(size, 1)));
        const bool isTame = random() % 2 == 0;
        for (int i = 0; i + 3 < size && isTame; i += 4) {
            const float value = static_cast<float>(random() % 1001) / 1000.0f;
            std::memcpy(bytes.get() + i, &value, 4);
        }
        // Fills what the floats left: for a tame size of 3035 they cover 3032 bytes and the last
        // three are random. Otherwise every byte is random, and four of them can well spell a NaN
        // or an infinity.
        for (int i = isTame ? size & ~3 : 0; i < size; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(random());
        void* data = nullptr;
        const auto beforeSize = fx.dispatch(effGetChunk, 0, 0, &data);
        // Copied, because data points into memory that the effect owns and may write again at the
        // next effGetChunk. Index 0 asks for the whole bank, so a change to any program would
        // show.
        const std::vector<unsigned char> before(static_cast<const unsigned char*>(data),
                                                static_cast<const unsigned char*>(data) + beforeSize);
        const auto taken = fx.dispatch(effSetChunk, isPreset ? 1 : 0, size, bytes.get());
        bool isExact = false;
        for (const Exact& exact : kExact)
            isExact = isExact || (size == exact.size && isPreset == exact.isPreset);
        ASSERT_EQ(taken, isExact ? 1 : 0) << "size " << size;
        if (!isExact) {
            fx.dispatch(effGetChunk, 0, 0, &data);
            ASSERT_EQ(std::memcmp(data, before.data(), before.size()), 0) << "size " << size;
        }
        expectTerminatedNames(fx);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {left.data(), right.data()};
        // The same effect plays on through all rounds. Its 1024 samples a round are fewer than the
        // 5000 of a master fade, so a chunk can also arrive while a fade is still running.
        for (int block = 0; block < 4; ++block)
            fx.record()->processReplacing(fx.record(), ins, outs, 256);
        for (std::size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "round " << round;
    }
}

TEST(DuskhallFuzz, loadsProgramFilesOfTheTwoExactSizesOnlyAndKeepsTheirNamesTerminated) {
    namespace fxp = duskhall::programfile;
    std::mt19937 random(20261228u);
    duskhall::CrowdRandom crowdRandom;
    duskhall::Program saved;
    saved.initialise(crowdRandom);
    const std::vector<unsigned char> file = fxp::write(saved, duskhall::EffectVST::kUniqueId);
    for (int round = 0; round < 2000; ++round) {
        // A saved file, cut or lengthened around the two sizes that load, with some of its bytes changed.
        std::size_t size = file.size() - 8 + random() % 12;
        // The line above gives sizes from 8 below to 3 above the saved file's, which takes in both
        // that load. One round in four takes any size under 8000 instead, down to an empty file.
        if (random() % 4 == 0) size = random() % 8000;
        std::vector<unsigned char> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = i < file.size() && random() % 16 != 0 ? file[i] : static_cast<unsigned char>(random());
        // A fresh program each round, so that nothing an earlier file loaded can hide a change.
        duskhall::Program current;
        current.initialise(crowdRandom);
        std::vector<unsigned char> before(kProgramSize), after(kProgramSize);
        current.write(before.data());
        const fxp::LoadResult result = fxp::read(bytes, current);
        current.write(after.data());
        // The size alone decides the result, even when changed bytes fall in the file's header.
        ASSERT_EQ(result, size == 3036   ? fxp::LoadResult::loaded
                          : size == 3032 ? fxp::LoadResult::upgraded
                                         : fxp::LoadResult::ignored)
            << "size " << size;
        if (result == fxp::LoadResult::ignored) {
            ASSERT_EQ(after, before) << "size " << size;
        }
        // Holds after a load too, although the changed bytes may have overwritten the terminator
        // in the file.
        ASSERT_LT(std::strlen(current.name), static_cast<std::size_t>(kNameSize));
    }
}

TEST(DuskhallFuzz, decodesMutatedPicturesOrRefusesThemWithoutReadingPastTheirBytes) {
    std::mt19937 random(20261229u);
    int decoded = 0;
    for (const BitmapResource& resource : duskhall::bitmapResources()) {
        for (int round = 0; round < 40; ++round) {
            // Cut, lengthened or with some bytes changed; exactly as long as its bytes.
            std::size_t size = resource.size;
            // The rounds take turns: whole, cut to any shorter length, even 0, and lengthened by
            // up to 63 bytes.
            if (round % 3 == 1) size = random() % resource.size;
            if (round % 3 == 2) size = resource.size + random() % 64;
            std::vector<unsigned char> bytes(size);
            for (std::size_t i = 0; i < size; ++i)
                bytes[i] = i < resource.size ? resource.data[i] : static_cast<unsigned char>(random());
            // Round 0 leaves the picture untouched and must decode, which shows that later
            // refusals come from the changes.
            const int changes = round == 0 ? 0 : static_cast<int>(random() % 8);
            // Spares the first 8 bytes, the length of a PNG signature, so that damage lies behind
            // it. The size check also keeps size - 8 from being zero or wrapping round.
            for (int k = 0; k < changes && size > 8; ++k)
                bytes[8 + random() % (size - 8)] = static_cast<unsigned char>(random());
            const auto picture = CBitmap::read(bytes.data(), bytes.size());
            if (round == 0) {
                ASSERT_TRUE(picture) << resource.id;
            }
            if (picture) {
                ++decoded;
                // A damaged picture may be decoded or refused, but a decoded one must hold exactly
                // width times height pixels, or drawing code that trusts its size would read
                // outside them.
                ASSERT_EQ(picture->pixels.size(),
                          static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height));
            }
        }
    }
    // Fails if the resource list is empty, when the loops above would have checked nothing.
    EXPECT_GT(decoded, 0);
}

} // namespace
