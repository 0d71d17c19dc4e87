#pragma once

#include "kv70/engine/CMarlintAmp.h"

namespace Zh::VARN96::DSP {

/** The generated reverb model at 44.1 kHz: a fixed-point network of delays and nested all-passes run at
    half the host rate, behind band-limiting and reconstruction filters. Its 42 parameters are written by the
    parameter path; its control update and processing run on the audio thread through the block path.
    Construction inflates its stored tables and throws std::bad_alloc only when memory is exhausted, or
    std::runtime_error when an image does not inflate to its size. */
class CMarlintAmp_ZhOrveln44a : public CMarlintAmp {
public:
    static constexpr int kParameterCount = 42;

    CMarlintAmp_ZhOrveln44a();
    ~CMarlintAmp_ZhOrveln44a() override;

    using CMarlintAmp::update;
    void process(float** inputs, float** outputs, int frames, bool duplicateInput, bool sumOutput,
                 float** auxiliaryInputs, int auxiliaryCount) override;
    void update(bool isReset, int auxiliaryCount, int meterBase, int repeat) override;
    int inputChannels() override { return 2; }
    int outputChannels() override { return 2; }

    const char* modelName() const { return name; }

private:
    void processChunk(const float* left, const float* right, float* outLeft, float* outRight, int frames,
                      bool sumOutput);

    char name[32] = {};
};

} // namespace Zh::VARN96::DSP
