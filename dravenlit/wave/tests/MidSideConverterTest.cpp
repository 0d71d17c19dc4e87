/*
 * Checks a node with two inputs and two outputs that turns left and right into mid and side, or
 * back. The signals come from producers that count their renders, and the outputs are pulled one
 * by one within a tick. Without a conversion the input blocks are passed on as they are, and
 * missing inputs read as silence.
 */
#include "dravenlit/wave/MidSideConverter.h"

#include "dravenlit/wave/Environment.h"

#include "SignalNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using signalnodes::SignalProducer;
using wave::Environment;

namespace {

constexpr std::int32_t kChunk = 4;

std::vector<float> samples(const wave::BasicBlock<float>& block, std::int32_t count) {
    return {block.data(), block.data() + count};
}

} // namespace

TEST(MidSideConverter, convertsBetweenLeftRightAndMidSide) {
    // Mid is half the sum and side is half of right minus left: 1 and 3 give mid 2 and side 1. The
    // way back is left = mid - side and right = mid + side, so 2 and 1 give 1 and 3 again.
    // Swapping the sign of side would swap the channels on the way back.
    const std::vector<float> left = {1.0f, 0.5f, -2.0f, 3.0f};
    const std::vector<float> right = {3.0f, 0.5f, 2.0f, -1.0f};
    const std::vector<float> mid = {2.0f, 0.5f, 0.0f, 1.0f};
    const std::vector<float> side = {1.0f, 0.0f, 2.0f, -2.0f};
    struct Case {
        MidSideConverter::Conversion conversion;
        const std::vector<float>* a;
        const std::vector<float>* b;
        const std::vector<float>* first;
        const std::vector<float>* second;
    };
    // The last case takes a value outside the enumeration, which must act as the conversion to
    // left and right.
    const Case cases[] = {
        {MidSideConverter::Conversion::ToMidSide, &left, &right, &mid, &side},
        {MidSideConverter::Conversion::ToLeftRight, &mid, &side, &left, &right},
        {static_cast<MidSideConverter::Conversion>(7), &mid, &side, &left, &right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.conversion));
        Environment env;
        SignalProducer a(env, *c.a);
        SignalProducer b(env, *c.b);
        MidSideConverter converter(env);
        converter.setInputs(&a, &b);
        converter.conversion.set(c.conversion);
        env.advanceTick();
        EXPECT_EQ(samples(converter.output(0).pull(kChunk), kChunk), *c.first);
        EXPECT_EQ(samples(converter.output(1).pull(kChunk), kChunk), *c.second);
        // Pulling the second output must not render the inputs again: one conversion in a tick
        // serves both outputs.
        EXPECT_EQ(a.renders, 1);
        EXPECT_EQ(b.renders, 1);
    }
}

TEST(MidSideConverter, passesBothInputsOnWithoutConversionAndReadsSilenceWithoutInputs) {
    Environment env;
    SignalProducer a(env, {1.0f});
    SignalProducer b(env, {2.0f});
    MidSideConverter converter(env);
    EXPECT_EQ(converter.outputCount(), 2);
    EXPECT_EQ(converter.conversion.get(), MidSideConverter::Conversion::None);

    env.advanceTick();
    // The second output is pulled first, since neither order may matter.
    EXPECT_EQ(&converter.output(1).pull(kChunk), &env.zeroBlock());
    EXPECT_EQ(&converter.output(0).pull(kChunk), &env.zeroBlock());
    env.advance(kChunk, 0);

    converter.setInputs(&a, &b);
    env.advanceTick();
    const wave::BasicBlock<float>& first = converter.output(0).pull(kChunk);
    const wave::BasicBlock<float>& second = converter.output(1).pull(kChunk);
    // Comparing addresses shows that nothing is copied when there is no conversion.
    EXPECT_EQ(&first, &a.outputBlock());
    EXPECT_EQ(&second, &b.outputBlock());
}

TEST(MidSideConverter, midSideAndBackRestoresTheSignal) {
    Environment env;
    std::vector<float> left(256);
    std::vector<float> right(256);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = std::sin(0.05f * static_cast<float>(i)) * 3.7f;
        right[i] = std::cos(0.031f * static_cast<float>(i)) * 0.013f - 1.0f;
    }
    SignalProducer a(env, left);
    SignalProducer b(env, right);
    MidSideConverter encode(env);
    encode.setInputs(&a, &b);
    encode.conversion.set(MidSideConverter::Conversion::ToMidSide);
    MidSideConverter decode(env);
    // The two outputs of the first converter act as ordinary producers, so pulling the second
    // converter drives the whole chain.
    decode.setInputs(&encode.output(0), &encode.output(1));
    decode.conversion.set(MidSideConverter::Conversion::ToLeftRight);

    env.advanceTick();
    const wave::BasicBlock<float>& l = decode.output(0).pull(256);
    const wave::BasicBlock<float>& r = decode.output(1).pull(256);
    for (std::int32_t i = 0; i < 256; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Each channel is rebuilt from sums and differences of both, so the rounding error grows
        // with the size of both. A bound on one channel alone would be too tight where that
        // channel is near 0 and the other is not.
        ASSERT_NEAR(l[i], left[k], 4e-7f * (std::fabs(left[k]) + std::fabs(right[k])));
        ASSERT_NEAR(r[i], right[k], 4e-7f * (std::fabs(left[k]) + std::fabs(right[k])));
    }
}
