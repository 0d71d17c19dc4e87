#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/wave/FrequencyResponseSource.h"

#include <complex>
#include <cstdint>
#include <vector>

/** A response sampled on the points of a frequency grid (a Mapping): what the EQ curve display draws and what
    the natural-phase processing turns into kernels. Subclasses say how a point is computed. The mapping
    outlives every source on it and is changed only while none of them is being read. */
class DiscreteFrequencyResponseSource : public FrequencyResponseSource {
public:
    /** The grid: count + 1 points from the lower to the upper frequency, logarithmic or linear. Any change
        of its properties recomputes the points and fires changed with the mapping as sender. A grid without
        points (count below 1, a frequency that is not finite, or one not above 0 on a logarithmic grid) has
        gridSize 0. Owned by the processor or the display; changed on the thread that owns it. */
    class Mapping : public PropertyOwner {
    public:
        /** Throws std::bad_alloc. */
        Mapping(bool isLogarithmic, float upper, std::int32_t count, float lower);
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;

        void propertyChanged(AbstractProperty& property) override;

        /** Points of the grid: count + 1, or 0 for a grid without points. */
        std::int32_t gridSize() const { return static_cast<std::int32_t>(frequencies.size()); }
        /** ln(upper / lower) / count on a logarithmic grid, (upper − lower) / count on a linear one. */
        double step() const { return stepSize; }
        /** Frequency of point index (Hz), by the grid's law also outside the grid; 0 without points. */
        double frequencyAt(std::int32_t index) const;
        /** The point nearest to frequency (Hz), 0 to gridSize() − 1; 0 without points. */
        std::int32_t indexOf(float frequency) const;

        Property<bool> logarithmic;
        Property<float> upperFrequency;
        Property<std::int32_t> count;
        Property<float> lowerFrequency;
        /** Fired after every change of the grid. */
        NotifyEvent changed;

    private:
        void recompute();

        std::vector<double> frequencies;
        double stepSize = 0.0;
    };

    /** Listens to the mapping until it is deleted. Throws std::bad_alloc. */
    explicit DiscreteFrequencyResponseSource(Mapping& points);
    ~DiscreteFrequencyResponseSource() override;
    DiscreteFrequencyResponseSource(const DiscreteFrequencyResponseSource&) = delete;
    DiscreteFrequencyResponseSource& operator=(const DiscreteFrequencyResponseSource&) = delete;

    /** The response at the grid point nearest to frequency; 1 + 0i on a grid without points. */
    std::complex<float> response(float frequency) override;
    /** By default the one value responsesAt gives. */
    virtual std::complex<float> responseAt(std::int32_t index);
    /** The responses of points first to first + count − 1 into out[0 .. count − 1]. */
    virtual void responsesAt(std::int32_t first, std::complex<float>* out, std::int32_t count) = 0;
    /** |responseAt(index)|². */
    virtual float magnitudeSquaredAt(std::int32_t index);
    /** magnitudeSquaredAt of points first to first + count − 1 into out[0 .. count − 1]. */
    virtual void magnitudesSquaredAt(std::int32_t first, float* out, std::int32_t count);

    Mapping& mapping() const { return grid; }

protected:
    /** After every change of the mapping. Does nothing by default. */
    virtual void mappingChanged();

private:
    void onMappingChanged();

    Mapping& grid;
};
