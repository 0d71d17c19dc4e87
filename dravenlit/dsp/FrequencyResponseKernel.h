#pragma once

#include "dravenlit/dsp/Convolver.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

class DiscreteFrequencyResponseSource;

/** A convolution kernel computed from a sampled frequency response: the response on bins 0 .. L/2 of the
    plan's responsePlan, one inverse FFT, the impulse response rotated by half the FFT size (its time origin
    at sample L/2) and tapered by the responsePlan's window, then the partition spectra; all of it as
    granular tasks in the background. Owned by a band chain, which is its response source and marks it dirty
    when its curve changes; run on the audio thread, where nothing here allocates. */
class FrequencyResponseKernel : public Convolver::Kernel {
public:
    class InitSpectrumTask;
    class InverseFFTTask;
    class StoreResponseTask;

    /** Without a responsePlan on the plan the kernel makes its own of size L (Hann window). Throws
        std::bad_alloc. */
    FrequencyResponseKernel(wave::Environment& env, PartitionPlan& largestLevel);
    ~FrequencyResponseKernel() override;

    const FFTPlan& responsePlan() const { return response; }

    /** Not owned; its grid must be the bins 0 .. L/2. Bins the grid does not reach, and every bin without a
        source, are taken as 0: the kernel is then silent there rather than reading outside the grid. */
    DiscreteFrequencyResponseSource* source = nullptr;

private:
    std::unique_ptr<FFTPlan> ownResponsePlan;
    const FFTPlan& response;
    FFTBuffer inverse;
    std::vector<std::complex<float>> scratch;
};
