#pragma once

#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/wave/AlignedBuffer.h"

/** Shows, as an intensity strip, where two other plotters' spectra both carry prominent energy at the same
    frequencies. Reads their output rows, which only their own updates write on the same thread; has no
    source. Interface thread. */
class CollisionSpectrumPlotter : public SpectrumPlotter {
public:
    /** first, second: not owned; they outlive this plotter. */
    CollisionSpectrumPlotter(FrequencySpectrumDisplay& display, SpectrumPlotter& first, SpectrumPlotter& second);
    ~CollisionSpectrumPlotter() override;

    bool update(float elapsedMs) override;

private:
    /** The first count values of a row of resolution values, reduced to count means when longer. */
    const float* reduced(const SpectrumPresenter& source, std::int32_t count, AlignedBuffer<float>& into);

    AlignedBuffer<float> firstRow;
    AlignedBuffer<float> secondRow;
    AlignedBuffer<float> sums;
    AlignedBuffer<float> averages;
    SpectrumPlotter& firstPlotter;
    SpectrumPlotter& secondPlotter;
};
