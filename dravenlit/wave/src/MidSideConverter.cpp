/*
 * Turns two input signals into mid and side, or mid and side back into two signals, filling both
 * outputs in one render call. With no conversion set, the blocks of the inputs are handed on
 * through setCurrentBlock without a copy; an input that is not connected counts as silence.
 */
#include "dravenlit/wave/MidSideConverter.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/VectorKernels.h"

MidSideConverter::MidSideConverter(wave::Environment& env) : MultiProducer(env) {
    createOutputs(2);
}

void MidSideConverter::setInputs(wave::Producer* first, wave::Producer* second) {
    a = first;
    b = second;
}

void MidSideConverter::renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                                 std::int32_t) {
    const wave::BasicBlock<float>& first = a != nullptr ? a->pull(count) : environment.zeroBlock();
    const wave::BasicBlock<float>& second = b != nullptr ? b->pull(count) : environment.zeroBlock();
    const Conversion kind = conversion.get();
    if (kind == Conversion::None) {
        setCurrentBlock(0, first);
        setCurrentBlock(1, second);
        return;
    }

    const float* x = first.data();
    const float* y = second.data();
    float* out0 = blocks[0]->data();
    float* out1 = blocks[1]->data();
    // Negating is exact, so adding the negated input is the plain difference.
    if (kind == Conversion::ToMidSide) {
        wave::scaleBlock(x, -1.0f, out1, count);
        wave::addBlocks(out1, y, out1, count);
        wave::scaleBlock(out1, 0.5f, out1, count);
        // Half the difference plus x is half the sum, so out1 must be finished first: x = 1 and y
        // = 0.5 give -0.25 there and 0.75 here.
        wave::addBlocks(out1, x, out0, count);
        return;
    }
    // Undoes the conversion above: 0.75 and -0.25 become 1 and 0.5 again.
    wave::scaleBlock(y, -1.0f, out0, count);
    wave::addBlocks(out0, x, out0, count);
    wave::addBlocks(x, y, out1, count);
}
