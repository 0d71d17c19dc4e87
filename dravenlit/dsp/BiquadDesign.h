#pragma once

#include "dravenlit/dsp/AnalogFilterPrototype.h"

#include <cstdint>

/** Digital biquad coefficients from the sections of an analog prototype, by the bilinear transform pre-warped
    at the section's frequency or by the analog-matched design (magnitudes equal to the analog section's at DC,
    three chosen frequencies and Nyquist). Runs on the audio thread at each band design: no allocation. */
namespace wave {

/** Five doubles per section: direct form (b0, b1, b2, a1, a2) for
    y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2], or state-variable form (g, g + k, mLP, mBP, mHP) for
    the trapezoidal state-variable filter; a state-variable record with g = 0 is a flat section. */
struct BiquadCoefficients {
    double c[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
};

/** The largest frequency (radians per sample) that the bilinear transform pre-warps at. */
inline constexpr float kMaxPrewarpFrequency = 3.1315927F;

/** Writes prototype.sectionCount records. calculation 0 selects the analog-matched design, any other value
    the bilinear transform; a prototype whose family is not Butterworth always uses the bilinear transform.
    Every record is finite for any frequency above 0 (also at and above Nyquist), any design Q and gain. */
void computeDigitalCoefficients(AnalogFilterPrototype& prototype, BiquadCoefficients* records,
                                std::int32_t calculation, bool isStateVariableForm);

/** One section by the bilinear transform with x = tan(w/2). */
void bilinearSection(const AnalogFilterPrototype::BiquadPrototype& section, BiquadCoefficients& record, double x,
                     bool isStateVariableForm);

/** The match frequencies a, b, c of section index (radians per sample) and the frequency s whose analog
    magnitude the digital section takes at Nyquist (0 when the shape leaves it to Nyquist itself). */
void matchFrequencies(AnalogFilterPrototype& prototype, std::int32_t index, double& a, double& b, double& c,
                      double& s);

/** One section by magnitude matching at 0, a, b, c and, at Nyquist, the analog magnitude at s. A match that
    leaves the poles undamped (on the unit circle) gives the section's bilinear image instead. */
void matchedSection(AnalogFilterPrototype::BiquadPrototype& section, double a, double b, double c,
                    BiquadCoefficients& record, double s, bool isStateVariableForm);

} // namespace wave
