#pragma once

#include "products/tessa-4/TessaParameters.h"

#include <array>

namespace tessa4 {

/** The response chart's model: per channel the analog magnitudes of the low cut, the five bands and the high
    cut at 300 logarithmically spaced frequencies, kept per section so that a parameter change recomputes only
    the sections it affects. Sections 0..6 are the left channel's, 7..13 the right's. Interface thread. */
class ResponseCurves {
public:
    static constexpr int kPoints = 300;
    static constexpr int kSections = 14;

    ResponseCurves();

    /** The shown range: fMin..fMax (both positive, fMin below fMax). */
    void setRange(double fMin, double fMax);
    double minimum() const { return fMin; }
    double maximum() const { return fMax; }
    double frequencyAt(int point) const { return frequencies[static_cast<std::size_t>(point)]; }

    /** FlagResponseUpdate: marks the sections that depend on parameter index. */
    void flag(int index);
    void flagAll() { marks.fill(true); }
    bool isFlagged(int section) const { return marks[static_cast<std::size_t>(section)]; }
    /** UpdateResponse's recomputation: every marked section (clearing its mark); true when any was. */
    bool update(const std::array<float, kParameterCount>& values);
    /** RefreshResponses' recomputation: all fourteen. */
    void refresh(const std::array<float, kParameterCount>& values);

    float magnitude(int section, int point) const {
        return sections[static_cast<std::size_t>(section)][static_cast<std::size_t>(point)];
    }
    /** A channel's curve in dB at a point: its seven sections and its output gain. */
    double curveDb(int channel, int point, const std::array<float, kParameterCount>& values) const;

private:
    void compute(int section, const std::array<float, kParameterCount>& values);

    double fMin = 10.0;
    double fMax = 20000.0;
    std::array<double, kPoints> frequencies{};
    std::array<std::array<float, kPoints>, kSections> sections{};
    std::array<bool, kSections> marks{};
};

} // namespace tessa4
