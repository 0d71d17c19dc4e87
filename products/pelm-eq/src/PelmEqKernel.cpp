#include "products/pelm-eq/PelmEqKernel.h"

#include "products/pelm-eq/PelmEffectBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelm {

namespace {

constexpr double kFlatQ = 0.1;
constexpr double kQPerDb = 0.05;
constexpr double kDbToGainExponent = 0.05; // 10^(g/20)

} // namespace

PelmEqKernel::PelmEqKernel(PelmEffectBase& owner) : PelmKernelBase(owner) {
    for (Biquad& section : bands)
        section.setSampleRate(lastSampleRate);
}

void PelmEqKernel::reset() {
    const double rate = effect.getSampleRate();
    if (rate != lastSampleRate) {
        lastSampleRate = rate;
        setSampleRate(rate);
    }
    resetFilters();
}

void PelmEqKernel::resetFilters() {
    for (Biquad& section : bands)
        section.clear();
}

void PelmEqKernel::setSampleRate(double hz) {
    for (Biquad& section : bands)
        section.setSampleRate(hz);
    // Coefficients made for the old rate would put every band off its centre: all are designed again.
    for (int index = 0; index < kBands; ++index)
        effect.markChanged(index);
}

void PelmEqKernel::parameterChanged(int index) {
    const double value = effect.blockUnits(index);
    if (index >= 0 && index < kBands) {
        bands[static_cast<std::size_t>(index)].designPeakingQ(kCentresHz[static_cast<std::size_t>(index)],
                                                              value, kFlatQ + kQPerDb * std::fabs(value));
    } else if (index == kInputGainIndex) {
        inputGain = std::pow(10.0, value * kDbToGainExponent);
    } else if (index == kOutputGainIndex) {
        outputGain = std::pow(10.0, value * kDbToGainExponent);
    } else if (index == kPhaseInvertIndex) {
        polarity = effect.blockBoolean(index) ? -1.0 : 1.0;
    }
}

template <class Sample>
void PelmEqKernel::process(const Sample* in, Sample* out, int frames, bool replacing) {
    for (int index = 0; index <= lastParameter; ++index)
        if (effect.isChangedInBlock(index)) parameterChanged(index);
    if (effect.blockBoolean(lastParameter)) {
        if (!replacing) {
            for (int i = 0; i < frames; ++i)
                out[i] += in[i];
        } else if (in != out) {
            std::memmove(out, in, static_cast<std::size_t>(frames) * sizeof(Sample));
        }
        return;
    }
    render(in, out, frames, replacing);
    effect.setInputMeterGain(static_cast<float>(inputGain));
}

template <class Sample> void PelmEqKernel::render(const Sample* in, Sample* out, int frames, bool replacing) {
    // Two bands at a time over a run of the block. A sample through all ten in turn carries every band's
    // state through memory and back on its chain, and such a chain was seen to slow down for many blocks
    // at a time; one band at a time waits on its own recursion; two keep their states in registers and
    // overlap their recursions. The sums are the same, in the same order.
    static_assert(kBands % 2 == 0, "the bands play in pairs");
    for (int start = 0; start < frames; start += kRunFrames) {
        const int count = std::min(kRunFrames, frames - start);
        for (int i = 0; i < count; ++i)
            run[static_cast<std::size_t>(i)] = inputGain * static_cast<double>(in[start + i]);
        for (std::size_t band = 0; band < bands.size(); band += 2)
            Biquad::processRun(bands[band], bands[band + 1], run.data(), count);
        for (int i = 0; i < count; ++i) {
            const double r = outputGain * (polarity * run[static_cast<std::size_t>(i)]);
            Sample& o = out[start + i];
            o = replacing ? static_cast<Sample>(r) : static_cast<Sample>(static_cast<double>(o) + r);
        }
    }
}

void PelmEqKernel::processFloat(const float* in, float* out, int frames, int /*channels*/, bool replacing) {
    process(in, out, frames, replacing);
}

void PelmEqKernel::processDouble(const double* in, double* out, int frames, int /*channels*/,
                                 bool replacing) {
    process(in, out, frames, replacing);
}

void PelmEqKernel::renderFloat(const float* in, float* out, int frames, bool replacing) {
    render(in, out, frames, replacing);
}

void PelmEqKernel::renderDouble(const double* in, double* out, int frames, bool replacing) {
    render(in, out, frames, replacing);
}

} // namespace pelm
