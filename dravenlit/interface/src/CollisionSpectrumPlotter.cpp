/*
 * Combines the output rows of two other plotters into one intensity strip. Each update brings the
 * rows to the display's width, smooths them, sums them against their floors, and feeds the sums
 * and their wider average to the step that writes the graph values. It reads the rows the two
 * presenters made last, so for current levels they have to be updated earlier in the frame.
 */
#include "dravenlit/interface/CollisionSpectrumPlotter.h"

#include "dravenlit/interface/FrequencySpectrumDisplay.h"
#include "dravenlit/interface/SpectrumKernels.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kFloorMargin = 2.0f;
constexpr double kFallPerSecond = 2.0 / 3.0; // decades: a tenth within 1.5 s

} // namespace

CollisionSpectrumPlotter::CollisionSpectrumPlotter(FrequencySpectrumDisplay& spectrumDisplay, SpectrumPlotter& first,
                                                   SpectrumPlotter& second)
    : SpectrumPlotter(spectrumDisplay, nullptr), firstPlotter(first), secondPlotter(second) {
    representation.set(Representation::intensity);
}

CollisionSpectrumPlotter::~CollisionSpectrumPlotter() = default;

// Box average from resolution values down to count: 5 values into 2 give the boxes 0 to 1 and 2 to
// 4. A row that is already short enough is answered as it is, so the result may point into the
// presenter and not at the buffer passed in.
const float* CollisionSpectrumPlotter::reduced(const SpectrumPresenter& source, std::int32_t count,
                                               AlignedBuffer<float>& into) {
    const std::int32_t resolution = source.outputCount();
    const float* row = source.output();
    if (resolution <= count) return row;
    std::int32_t start = 0;
    for (std::int32_t j = 0; j < count; ++j) {
        const auto end = static_cast<std::int32_t>(static_cast<std::int64_t>(j + 1) * resolution / count);
        double sum = 0.0;
        for (std::int32_t i = start; i < end; ++i) sum += row[i];
        into[j] = end > start ? static_cast<float>(sum / (end - start)) : row[std::min(start, resolution - 1)];
        start = end;
    }
    return into.data();
}

bool CollisionSpectrumPlotter::update(float elapsedMs) {
    const auto n = static_cast<std::int32_t>(std::trunc(display.width()));
    const SpectrumPresenter& a = firstPlotter.spectrumPresenter();
    const SpectrumPresenter& b = secondPlotter.spectrumPresenter();
    if (n < 1 || a.outputCount() < n || b.outputCount() < n) {
        // Rows that do not cover the display yet leave nothing to compare.
        sizeGraph(std::max(n, 1));
        return false;
    }
    for (AlignedBuffer<float>* row : {&firstRow, &secondRow, &sums, &averages})
        if (row->count() < n) row->resize(n);
    if (values.size() != static_cast<std::size_t>(n + 2 * kLeadValues)) sizeGraph(n);

    // sums serves as scratch here: smoothRow has read the reduced row before collisionSums
    // overwrites it.
    const float* first = a.outputCount() > n ? reduced(a, n, sums) : a.output();
    const float* second = a.outputCount() > n ? b.output() : reduced(b, n, sums);
    const spectrum::Kernels& rows = presenter.kernels();
    smoothRow(first, firstRow.data(), n, 0.05f, &rows);
    smoothRow(second, secondRow.data(), n, 0.05f, &rows);
    rows.collisionSums(firstRow.data(), secondRow.data(), a.floorLevel.get() + kFloorMargin,
                       b.floorLevel.get() + kFloorMargin, n, sums.data());
    smoothRow(sums.data(), averages.data(), n, 0.2f, &rows);
    // The fade follows elapsed time, not the number of frames: 1500 ms gives 1 - 10^-1 = 0.9, and
    // two frames of 750 ms leave the same tenth.
    const auto k = static_cast<float>(1.0 - std::pow(10.0, -kFallPerSecond * elapsedMs / 1000.0));
    const bool any = rows.collisionStep(sums.data(), averages.data(), n, k, values.data() + kLeadValues);
    // The lead-in repeats the first point and the run-out is zero; collisionStep was given the
    // part between them.
    std::fill_n(values.begin(), kLeadValues, values[kLeadValues]);
    std::fill_n(values.end() - kLeadValues, kLeadValues, 0.0f);
    return any;
}
