/*
 * Default kernel behaviour: audio passes through unchanged, either replacing the output or added
 * to it, unless a derived kernel supplies its own processing.
 */
#include "products/pelm-eq/PelmKernelBase.h"

#include "products/pelm-eq/PelmEffectBase.h"

namespace pelm {

namespace {

template <class Sample> void passThrough(const Sample* in, Sample* out, int frames, bool replacing) {
    for (int i = 0; i < frames; ++i)
        out[i] = replacing ? in[i] : out[i] + in[i];
}

} // namespace

// The sample rate is noted here so that a derived reset can tell whether it has changed.
PelmKernelBase::PelmKernelBase(PelmEffectBase& owner)
    : effect(owner), lastParameter(owner.bypassIndex()), lastSampleRate(owner.getSampleRate()) {}

void PelmKernelBase::processFloat(const float* in, float* out, int frames, int /*channels*/, bool replacing) {
    passThrough(in, out, frames, replacing);
}

void PelmKernelBase::processDouble(const double* in, double* out, int frames, int /*channels*/,
                                   bool replacing) {
    passThrough(in, out, frames, replacing);
}

} // namespace pelm
