#pragma once

#include "products/pelm-eq/Biquad.h"
#include "products/pelm-eq/PelmKernelBase.h"

#include <array>

namespace pelm {

/** The equaliser's channel kernel: input gain, ten peaking sections from 31 Hz to 16 kHz in ascending order,
    polarity and output gain. Same owner and threads as PelmKernelBase; a block applies the parameters the
    owner marked changed before it runs, and nothing in it allocates or locks. */
class PelmEqKernel : public PelmKernelBase {
public:
    static constexpr int kBands = 10;
    static constexpr std::array<double, kBands> kCentresHz = {31.0,   63.0,   125.0,  250.0,  500.0,
                                                              1000.0, 2000.0, 4000.0, 8000.0, 16000.0};
    static constexpr int kInputGainIndex = 10;
    static constexpr int kOutputGainIndex = 11;
    static constexpr int kPhaseInvertIndex = 12;

    explicit PelmEqKernel(PelmEffectBase& owner);

    void reset() override;
    void processFloat(const float* in, float* out, int frames, int channels, bool replacing) override;
    void processDouble(const double* in, double* out, int frames, int channels, bool replacing) override;
    void renderFloat(const float* in, float* out, int frames, bool replacing) override;
    void renderDouble(const double* in, double* out, int frames, bool replacing) override;

    virtual void resetFilters();
    virtual void setSampleRate(double hz);
    /** Applies the owner's value of index as the block took it. */
    virtual void parameterChanged(int index);

    const Biquad& band(int index) const { return bands[static_cast<std::size_t>(index)]; }

private:
    template <class Sample> void process(const Sample* in, Sample* out, int frames, bool replacing);
    template <class Sample> void render(const Sample* in, Sample* out, int frames, bool replacing);

    /** A block is played in runs of at most this many frames, two bands at a time. */
    static constexpr int kRunFrames = 256;

    std::array<Biquad, kBands> bands;
    std::array<double, kRunFrames> run{}; // the run between the bands
    double polarity = 1.0;
    double inputGain = 1.0;  // linear
    double outputGain = 1.0; // linear
};

} // namespace pelm
