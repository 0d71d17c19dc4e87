// The reverb model's eight rate variants: what each one is, what its control update derives from its rate,
// and that its stream does not depend on how a host cuts it into calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "kv70/engine/CMarlintAmpRoomNative.h"
#include "kv70/engine/CMarlintAmp_ZhOrveln.h"
#include "kv70/engine/src/ZhOrvelnLayout.h"

using namespace Zh::VARN96::DSP;
namespace layout = Zh::VARN96::DSP::orveln;

namespace {

// The values are positions in the model's parameterList(), as twoUpdates uses them, so kRateType
// is 1 by following kRateProgram = 0. The order of the first two therefore matters.
enum { kRateProgram, kRateType, kRatePredelay = 7, kRateInputGain = 12 };

// One row holds what the tests expect of one host rate. stateWords is the size of table 4 and
// spareWords that of table 11. The last three floats are the distance a glide word covers in one
// update, not its target.
struct RateRow {
    int rate;
    const std::type_info& type;
    const char* name;
    int rateFactor;
    int coreRate;
    int stateWords;
    int spareWords;
    int longRing, shortRing;
    int modulationRing, modulationCentre;
    float glide, firstSwitch, slowSwitch;
};

// coreRate is rate / rateFactor without remainder, for example 352800 / 15 = 23520, the one row
// outside the 22050 and 24000 families. Each glide is 2560 / rate (2560 / 44100 = 0.05805),
// firstSwitch is 5/6 of it and slowSwitch 1/5, so a new row can be worked out the same way.
const RateRow kRows[] = {
    {44100, typeid(CMarlintAmp_ZhOrveln44a), "ZhOrveln44a", 2, 22050, 29000, 1664, 5223, 2951, 554, 277,
     0.0580498874f, 0.0483749062f, 0.0116099771f},
    {48000, typeid(CMarlintAmp_ZhOrveln48a), "ZhOrveln48a", 2, 24000, 31487, 1664, 5673, 3201, 602, 301,
     0.0533333346f, 0.0444444455f, 0.0106666666f},
    {88200, typeid(CMarlintAmp_ZhOrveln88a), "ZhOrveln88a", 4, 22050, 28752, 1520, 5159, 2887, 554, 277,
     0.0290249437f, 0.0241874531f, 0.00580498856f},
    {96000, typeid(CMarlintAmp_ZhOrveln96a), "ZhOrveln96a", 4, 24000, 31239, 1520, 5609, 3137, 602, 301,
     0.0266666673f, 0.0222222228f, 0.00533333328f},
    {176400, typeid(CMarlintAmp_ZhOrveln176a), "ZhOrveln176a", 8, 22050, 28640, 1448, 5127, 2855, 554, 277,
     0.0145124719f, 0.0120937265f, 0.00290249428f},
    {192000, typeid(CMarlintAmp_ZhOrveln192a), "ZhOrveln192a", 8, 24000, 31127, 1448, 5577, 3105, 602, 301,
     0.0133333337f, 0.0111111114f, 0.00266666664f},
    {352800, typeid(CMarlintAmp_ZhOrveln352a), "ZhOrveln352a", 15, 23520, 30487, 1412, 5451, 3029, 590, 295,
     0.00725623593f, 0.0060232426f, 0.00144557818f},
    {384000, typeid(CMarlintAmp_ZhOrveln384a), "ZhOrveln384a", 16, 24000, 31095, 1412, 5561, 3089, 602, 301,
     0.00666666683f, 0.00555555569f, 0.00133333332f},
};

std::unique_ptr<CMarlintAmpRoomNative> roomAt(int rate) {
    auto room = std::make_unique<CMarlintAmpRoomNative>(rate, CMarlintAmpRoomNative::kReverbModelType);
    room->configure(2, 2);
    return room;
}

// Cuts the stream by cycling through callSizes and trims the last call to what is left: 5 frames
// with {2} go as 2, 2, 1. Zero sizes are passed on as empty calls, but at least one size must be
// positive or the loop would not end. The other three buffers must be at least as long as left.
void run(CMarlintAmp& model, std::vector<float>& left, std::vector<float>& right, std::vector<float>& outL,
         std::vector<float>& outR, const std::vector<int>& callSizes) {
    std::size_t at = 0, call = 0;
    while (at < left.size()) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(callSizes[call++ % callSizes.size()]),
                                             left.size() - at);
        float* in[2] = {left.data() + at, right.data() + at};
        float* out[2] = {outL.data() + at, outR.data() + at};
        model.processBlock(in, out, static_cast<int>(n), 1.0f, nullptr, 0);
        at += n;
    }
}

/** Runs the updates after a reset (the reset update, then one more) on silence. */
void twoUpdates(CMarlintAmp& model, const std::vector<std::pair<int, float>>& before,
                const std::vector<std::pair<int, float>>& between) {
    std::vector<float> silence(1, 0.0f), outL(1), outR(1);
    for (const auto& [index, value] : before) model.parameterList()[index].setValue(value);
    // One frame is enough to bring on the reset update, which thus sees the before values. The
    // between values come after it, so the next update meets them as a change to glide towards.
    run(model, silence, silence, outL, outR, {1});
    for (const auto& [index, value] : between) model.parameterList()[index].setValue(value);
    std::vector<float> block(256, 0.0f), outBlockL(256), outBlockR(256);
    run(model, block, block, outBlockL, outBlockR, {256});
}

// Copies the taps, A before B, so the result outlives later updates and front() is the first A
// tap.
std::vector<std::int32_t> tapWords(CMarlintAmp& model) {
    std::vector<std::int32_t> taps;
    const std::int32_t* words = model.table(9).words();
    for (int word : layout::kTapWordsA) taps.push_back(words[word]);
    for (int word : layout::kTapWordsB) taps.push_back(words[word]);
    return taps;
}

} // namespace

TEST(ZhOrvelnRates, eachRateHasItsClassSizesAndRings) {
    for (const RateRow& row : kRows) {
        SCOPED_TRACE(row.rate);
        auto room = roomAt(row.rate);
        auto* model = dynamic_cast<CMarlintAmp_ZhOrveln*>(room->currentModel());
        // The lines below dereference the pointer, so a failure here has to leave the test, and
        // the remaining rows with it.
        ASSERT_NE(model, nullptr);
        // The cast above accepts any class derived from CMarlintAmp_ZhOrveln; typeid of the object
        // tells the eight apart.
        EXPECT_TRUE(typeid(*model) == row.type);
        EXPECT_STREQ(model->modelName(), row.name);
        EXPECT_EQ(model->sampleRate(), row.rate);
        EXPECT_EQ(model->rateFactor(), row.rateFactor);
        EXPECT_EQ(row.rate / model->rateFactor(), row.coreRate);
        EXPECT_EQ(model->table(4).size(), row.stateWords);
        EXPECT_EQ(model->table(11).size(), row.spareWords);
        for (const auto& [table, size] : {std::pair{3, 4223}, {7, 7798}, {8, 72}, {9, 193}, {10, 5}}) {
            SCOPED_TRACE(table);
            EXPECT_EQ(model->table(table).size(), size) << "the same in every variant";
        }
        // Ring sizes are checked in the layout, not in the running model, and for one channel of
        // each line only.
        const layout::Variant& variant = layout::kVariants[static_cast<std::size_t>(layout::variantIndex(row.rate))];
        EXPECT_EQ(variant.state.longLine.left.size, row.longRing);
        EXPECT_EQ(variant.state.shortLine.right.size, row.shortRing);
        EXPECT_EQ(variant.state.modulatorA.ring.size, row.modulationRing);
        EXPECT_EQ(variant.family->modulationCentre, row.modulationCentre);
    }
}

TEST(ZhOrvelnRates, glideAtTheStepsOfTheirRate) {
    for (const RateRow& row : kRows) {
        SCOPED_TRACE(row.rate);
        auto room = roomAt(row.rate);
        CMarlintAmp& model = *room->currentModel();
        // Input Gain 0.5 -> 1 moves its glide word by one general step; Type 0 -> 1 turns the placement
        // switch v from 1 to 0 (first stage) and the band switch w from 0 to 1 (slow stage).
        twoUpdates(model, {}, {{kRateInputGain, 1.0f}, {kRateType, 1.0f}});
        const float* glides = model.table(8).floats();
        // Gain starts at 0.5, so at 44100 Hz the word should read about 0.55805 after one step.
        // Floats there lie about 6e-8 apart, hence the 1e-7 tolerance.
        EXPECT_NEAR(glides[0] - 0.5f, row.glide, 1e-7f);
        EXPECT_NEAR(1.0f - glides[69], row.firstSwitch, 1e-7f);
        EXPECT_NEAR(glides[71], row.slowSwitch, 1e-7f);
    }
}

TEST(ZhOrvelnRates, spanTheSamePredelayAndNetworkAtEveryRateOfAFamily) {
    std::vector<std::int32_t> familyTaps[3];
    for (const RateRow& row : kRows) {
        SCOPED_TRACE(row.rate);
        auto room = roomAt(row.rate);
        CMarlintAmp& model = *room->currentModel();
        twoUpdates(model, {{kRateProgram, 1.0f}, {kRatePredelay, 1.0f}}, {});
        const int longest = model.table(9).words()[7];
        // In core samples this is about 5094 at 22050 and 5544 at 24000; dividing by the core rate
        // makes the rows comparable as seconds.
        EXPECT_NEAR(static_cast<double>(longest) / row.coreRate, 0.231, 0.0005) << longest;
        // Only Program goes back to 0. Predelay stays at 1 in the same model, alike for every row,
        // so the taps can be compared between rows.
        twoUpdates(model, {{kRateProgram, 0.0f}}, {});
        const std::vector<std::int32_t> taps = tapWords(model);
        const int family = row.coreRate == 22050 ? 0 : row.coreRate == 24000 ? 1 : 2;
        // The first row of a family sets the reference for later ones. The 23520 family has a
        // single row, so there only the checks below say anything.
        if (familyTaps[family].empty()) familyTaps[family] = taps;
        EXPECT_EQ(taps, familyTaps[family]) << "tap lengths in core samples";
        // All three come to about 2.4 ms: 53 / 22050, 58 / 24000 and 56 / 23520.
        EXPECT_EQ(taps.front(), row.coreRate == 22050 ? 53 : row.coreRate == 24000 ? 58 : 56);
    }
    EXPECT_NE(familyTaps[0], familyTaps[1]);
    EXPECT_NE(familyTaps[1], familyTaps[2]);
}

TEST(ZhOrvelnRates, giveOnePassForAnySplitOfTheStream) {
    for (const RateRow& row : kRows) {
        SCOPED_TRACE(row.rate);
        // Seeding with the rate repeats the same noise and call sizes on each run, so a failing
        // row can be reproduced.
        std::mt19937 random(static_cast<unsigned>(row.rate));
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        std::vector<float> left(5000), right(5000);
        for (std::size_t i = 0; i < left.size(); ++i) left[i] = sample(random), right[i] = sample(random);
        std::vector<int> sizes(120);
        std::uniform_int_distribution<int> size(0, 600);
        for (int& s : sizes) s = size(random);
        // Mostly single frames, which take a road of their own, between a few short calls.
        std::vector<int> tinySizes(97);
        std::uniform_int_distribution<int> tinySize(-40, 20);
        // Of the 61 equally likely draws, the 42 from -40 to 1 become 1, so roughly two calls in
        // three are single frames. The lower bound also keeps run() moving.
        for (int& s : tinySizes) s = std::max(tinySize(random), 1);
        std::vector<float> wholeL(left.size()), wholeR(left.size());
        auto whole = roomAt(row.rate);
        std::vector<float> inL = left, inR = right;
        run(*whole->currentModel(), inL, inR, wholeL, wholeR, {static_cast<int>(left.size())});
        for (const std::vector<int>* pattern : {&sizes, &tinySizes}) {
            std::vector<float> splitL(left.size()), splitR(left.size());
            // A new room per pattern starts from the same state as the whole pass; reusing one
            // would carry over its reverb tail.
            auto split = roomAt(row.rate);
            inL = left, inR = right;
            run(*split->currentModel(), inL, inR, splitL, splitR, *pattern);
            // Equality is exact, with no tolerance, so even a last-bit difference caused by a call
            // boundary fails.
            EXPECT_EQ(wholeL, splitL);
            EXPECT_EQ(wholeR, splitR);
        }
        double energy = 0.0;
        // Two silent outputs would also be equal, so the energy check keeps the comparisons above
        // from passing on nothing.
        for (float x : wholeL) energy += double{x} * x;
        EXPECT_GT(energy, 1e-4) << "the stream came through";
    }
}
