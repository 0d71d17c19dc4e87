#pragma once

#include "dravenlit/dsp/Convolver.h"
#include "dravenlit/dsp/PartitionPlan.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

/** A convolution kernel of given samples, for tests: its one update task copies them into the set being
    computed, cut to what the set holds. */
class SampleKernel : public Convolver::Kernel {
public:
    SampleKernel(wave::Environment& env, PartitionPlan& plan) : Kernel(env, plan) {
        addUpdateTask(std::make_unique<CopyTask>(*this));
    }
    /** The samples must outlive their use; the next rebuild takes them. */
    void use(const std::vector<float>& kernelSamples) {
        samples = &kernelSamples;
        dirty = true;
    }

private:
    class CopyTask : public Convolver::UpdateTask {
    public:
        explicit CopyTask(SampleKernel& owner) : kernel(owner) {}
        void prepare() override { grainCount = static_cast<std::int32_t>(kernel.samples->size()); }
        void begin() override { target->length = std::min(grainCount, target->kernel.count()); }
        void runGrains(std::int32_t first, std::int32_t count) override {
            for (std::int32_t i = first; i < first + count && i < target->length; ++i)
                target->kernel[i] = (*kernel.samples)[static_cast<std::size_t>(i)];
        }

    private:
        SampleKernel& kernel;
    };

    const std::vector<float>* samples = nullptr;
};
