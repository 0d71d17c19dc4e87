/*
 * Answers frequency response queries on a grid of points. The Mapping turns its range, count and
 * spacing into frequencies, and a property change rebuilds them before it fires changed, so
 * handlers see the new grid. A source hears that event through onMappingChanged, which leads to
 * its mappingChanged override. response turns a frequency into an index with indexOf, and the
 * indexed queries fall back on one another where a subclass does not override them.
 */
#include "dravenlit/wave/DiscreteFrequencyResponseSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

DiscreteFrequencyResponseSource::Mapping::Mapping(bool isLogarithmic, float upper, std::int32_t points,
                                                  float lower)
    : logarithmic(this, isLogarithmic), upperFrequency(this, upper), count(this, points),
      lowerFrequency(this, lower) {
    recompute();
}

void DiscreteFrequencyResponseSource::Mapping::propertyChanged(AbstractProperty&) {
    recompute();
    changed.fire(this);
}

void DiscreteFrequencyResponseSource::Mapping::recompute() {
    const std::int32_t n = count.get();
    const auto lower = static_cast<double>(lowerFrequency.get());
    const auto upper = static_cast<double>(upperFrequency.get());
    const bool isLog = logarithmic.get();
    const bool hasPoints =
        n >= 1 && std::isfinite(lower) && std::isfinite(upper) && (!isLog || (lower > 0.0 && upper > 0.0));
    if (!hasPoints) {
        frequencies.clear();
        stepSize = 0.0;
        return;
    }
    // Made aside, so that running out of memory leaves the grid as it was.
    std::vector<double> points(static_cast<std::size_t>(n) + 1);
    // count is the number of steps: 4 steps from 0 to 100 are 25 each and give the five points 0,
    // 25, 50, 75 and 100. Logarithmic steps add in the exponent, so 2 steps from 10 to 1000 give
    // 10, 100 and 1000.
    stepSize = isLog ? std::log(upper / lower) / n : (upper - lower) / n;
    // Must precede the loop, because frequencyAt returns 0 while frequencies is empty.
    frequencies.swap(points);
    for (std::int32_t i = 0; i <= n; ++i)
        frequencies[static_cast<std::size_t>(i)] = frequencyAt(i);
}

double DiscreteFrequencyResponseSource::Mapping::frequencyAt(std::int32_t index) const {
    if (frequencies.empty()) return 0.0;
    const auto lower = static_cast<double>(lowerFrequency.get());
    if (logarithmic.get()) return lower * std::exp(index * stepSize);
    return lower + index * stepSize;
}

std::int32_t DiscreteFrequencyResponseSource::Mapping::indexOf(float frequency) const {
    if (frequencies.empty() || stepSize == 0.0) return 0;
    const auto lower = static_cast<double>(lowerFrequency.get());
    const auto f = static_cast<double>(frequency);
    // On the grid 0, 25, 50, 75, 100, a frequency of 60 lands at 2.4 and rounds to index 2.
    const double position = (logarithmic.get() ? std::log(f / lower) : f - lower) * (1.0 / stepSize);
    // Outside the grid (and for a frequency that has no place on it) the nearest end stands in.
    const std::int32_t last = gridSize() - 1;
    // The negated test also sends NaN to 0, such as the logarithm of a negative frequency.
    if (!(position > 0.0)) return 0;
    if (position >= last) return last;
    return static_cast<std::int32_t>(std::lround(position));
}

DiscreteFrequencyResponseSource::DiscreteFrequencyResponseSource(Mapping& points) : grid(points) {
    grid.changed.add(NotifyEvent::bind(*this, &DiscreteFrequencyResponseSource::onMappingChanged));
}

DiscreteFrequencyResponseSource::~DiscreteFrequencyResponseSource() {
    // A later change of the mapping would otherwise call a destroyed source; the mapping itself
    // must still be alive here.
    grid.changed.remove(NotifyEvent::HandlerImpl0<DiscreteFrequencyResponseSource>(
        *this, &DiscreteFrequencyResponseSource::onMappingChanged));
}

std::complex<float> DiscreteFrequencyResponseSource::response(float frequency) {
    if (grid.gridSize() == 0) return FrequencyResponseSource::response(frequency);
    return responseAt(grid.indexOf(frequency));
}

std::complex<float> DiscreteFrequencyResponseSource::responseAt(std::int32_t index) {
    std::complex<float> value;
    // A subclass whose responsesAt calls responseAt must override responseAt too, or the two call
    // each other without end.
    responsesAt(index, &value, 1);
    return value;
}

float DiscreteFrequencyResponseSource::magnitudeSquaredAt(std::int32_t index) {
    return std::norm(responseAt(index));
}

void DiscreteFrequencyResponseSource::magnitudesSquaredAt(std::int32_t first, float* out,
                                                          std::int32_t count) {
    if (first > 0) count = std::min(count, std::numeric_limits<std::int32_t>::max() - first);
    for (std::int32_t i = 0; i < count; ++i)
        out[i] = magnitudeSquaredAt(first + i);
}

void DiscreteFrequencyResponseSource::mappingChanged() {}

void DiscreteFrequencyResponseSource::onMappingChanged() {
    mappingChanged();
}
