#pragma once

#include "dravenlit/dsp/FFTPlan.h"
#include "dravenlit/wave/GranularTask.h"

#include <cstdint>

/** The granular tasks that run transforms, spectrum products and input copies a few grains at a time on a
    GranularTaskList (grain cost 1). Owned by whoever owns their buffers; run on the list's thread. */
class FFTTask : public GranularTask {};

/** A forward transform of buffer: grains are the plan's total work. */
class FFTCalculateTask : public FFTTask {
public:
    explicit FFTCalculateTask(FFTBuffer& bufferToUse);
    void prepare() override;
    void runGrains(std::int32_t first, std::int32_t count) override;

protected:
    FFTBuffer& buffer;
};

/** An inverse transform of buffer. */
class FFTCalculateInverseTask : public FFTCalculateTask {
public:
    explicit FFTCalculateInverseTask(FFTBuffer& bufferToUse);
    void runGrains(std::int32_t first, std::int32_t count) override;
};

/** output = a × b (or += with accumulate): N grains of the output's plan. */
class FFTMultiplyTask : public FFTTask {
public:
    FFTMultiplyTask(FFTBuffer& outputBuffer, const FFTBuffer& first, const FFTBuffer& second);
    void prepare() override;
    void runGrains(std::int32_t first, std::int32_t count) override;

    Property<bool> accumulate{nullptr, false};

private:
    FFTBuffer& output;
    const FFTBuffer& a;
    const FFTBuffer& b;
};

/** Copies copyCount samples from source into the target's data and zeroes the rest: N grains of the target's
    plan. A concrete task sets source and copyCount in begin(). Every call restarts the target's forward
    transform state. */
class FFTStoreInputTask : public FFTTask {
public:
    explicit FFTStoreInputTask(FFTBuffer& targetBuffer);
    void prepare() override;
    void runGrains(std::int32_t first, std::int32_t count) override;

protected:
    FFTBuffer& target;
    const float* source = nullptr;
    std::int32_t copyCount = 0;
};
