/*
 * Works out, at log-spaced frequencies, how much each filter section (seven a channel: low cut,
 * five bands, high cut) lets through, so that a response curve can be drawn. flag marks the
 * sections a parameter touches, update recomputes the marked ones, and curveDb multiplies a
 * channel's seven stored magnitudes and adds its output gain. setRange replaces the frequencies
 * alone, so refresh must follow it before curveDb is read again.
 */
#include "products/tessa-4/TessaResponse.h"

#include <cmath>

namespace tessa4 {
namespace {

constexpr double kAnalogSqrtHalf = 0.707;

// Magnitude of a second-order low pass at r, the frequency over the corner: 1 at r = 0, exactly q
// at r = 1, then falling as 1 / (r * r). A high pass passes in the inverse ratio.
double secondOrderTerm(double r, double q) {
    const double a = 1.0 - r * r;
    return 1.0 / std::sqrt(a * a + (r / q) * (r / q));
}

} // namespace

ResponseCurves::ResponseCurves() {
    setRange(10.0, 20000.0);
    for (auto& s : sections)
        s.fill(1.0f);
}

void ResponseCurves::setRange(double minimum, double maximum) {
    fMin = minimum;
    fMax = maximum;
    // kPoints points have kPoints - 1 steps between them: 10 Hz to 20 kHz in 300 points gives a
    // ratio of about 1.0257, and the last point meets the maximum within rounding.
    const double ratio = std::pow(fMax / fMin, 1.0 / (kPoints - 1));
    double f = fMin;
    for (double& point : frequencies) {
        point = f;
        f *= ratio;
    }
}

// Output gains and indices out of range mark nothing. A parameter shared by the channels marks a
// section in both: kOn1 + 4 gives 5 and 12.
void ResponseCurves::flag(int index) {
    if (index < 0 || index >= kParameterCount) return;
    auto mark = [this](int section) { marks[static_cast<std::size_t>(section)] = true; };
    if (index < 2 * kChannelParameters) {
        const int base = index < kChannelParameters ? 0 : 7;
        const int k = index % kChannelParameters;
        if (k <= kGain1 + 4) mark(base + 1 + k);
        else if (k == kFreqLowCut || k == kQLowCut) mark(base);
        else if (k == kFreqHighCut || k == kQHighCut) mark(base + 6);
        else if (k >= kFreq1 && k <= kFreq1 + 4) mark(base + 1 + k - kFreq1);
        else if (k >= kQ1 && k <= kQ1 + 4) mark(base + 1 + k - kQ1);
        return; // the output gains only shift the curves
    }
    switch (index) {
    case kLowShelf:
        mark(1), mark(8);
        break;
    case kHighShelf:
        mark(5), mark(12);
        break;
    case kLowSlope:
        mark(0), mark(7);
        break;
    case kHighSlope:
        mark(6), mark(13);
        break;
    case kEqType:
        for (int b = 1; b <= 5; ++b)
            mark(b), mark(b + 7);
        break;
    default:
        if (index >= kOn1 && index < kOn1 + 5) mark(1 + index - kOn1), mark(8 + index - kOn1);
        break;
    }
}

// Returns false when nothing was marked, which is also the case after an output gain change alone:
// curveDb reads that gain afresh, so the curve moves without any section being recomputed.
bool ResponseCurves::update(const std::array<float, kParameterCount>& values) {
    bool isAny = false;
    for (int s = 0; s < kSections; ++s) {
        if (!marks[static_cast<std::size_t>(s)]) continue;
        marks[static_cast<std::size_t>(s)] = false;
        compute(s, values);
        isAny = true;
    }
    return isAny;
}

void ResponseCurves::refresh(const std::array<float, kParameterCount>& values) {
    marks.fill(false);
    for (int s = 0; s < kSections; ++s)
        compute(s, values);
}

double ResponseCurves::curveDb(int channel, int point, const std::array<float, kParameterCount>& values) const {
    double product = 1.0;
    for (int s = 0; s < 7; ++s)
        product *= magnitude(channel * 7 + s, point);
    return 20.0 * std::log10(product) + gainDb(values[static_cast<std::size_t>(channel * kChannelParameters + kGainOut)]);
}

void ResponseCurves::compute(int section, const std::array<float, kParameterCount>& values) {
    auto& out = sections[static_cast<std::size_t>(section)];
    const int offset = section < 7 ? 0 : kChannelParameters;
    const int local = section % 7;
    auto v = [&](int index) { return static_cast<double>(values[static_cast<std::size_t>(index)]); };

    if (local == 0 || local == 6) {
        const bool isLow = local == 0;
        const double fc = frequency(isLow ? kFreqLowCut : kFreqHighCut, v(offset + (isLow ? kFreqLowCut : kFreqHighCut)));
        const double q = cutQ(v(offset + (isLow ? kQLowCut : kQHighCut)));
        const int p = slopePosition(v(isLow ? kLowSlope : kHighSlope));
        // At the corner each stage passes exactly its own Q, so the stages' Qs have to multiply to
        // q. The fixed ones multiply to about 0.7071; spreading q / 0.707 evenly over two or four
        // stages brings the product to q.
        const float m4 = static_cast<float>(std::sqrt(q / kAnalogSqrtHalf));
        const float m8 = static_cast<float>(std::pow(q / kAnalogSqrtHalf, 0.25));
        for (int i = 0; i < kPoints; ++i) {
            const double f = frequencies[static_cast<std::size_t>(i)];
            const double r = isLow ? fc / f : f / fc;
            double m = 1.0;
            switch (p) {
            case 0:
                m = secondOrderTerm(r, 0.50979 * m8) * secondOrderTerm(r, 0.60134 * m8) *
                    secondOrderTerm(r, 0.89998 * m8) * secondOrderTerm(r, 2.56292 * m8);
                break;
            case 1:
                m = secondOrderTerm(r, 0.5412 * m4) * secondOrderTerm(r, 1.30654 * m4);
                break;
            case 2:
                m = secondOrderTerm(r, q);
                break;
            case 3:
                m = 1.0 / std::sqrt(r * r + 1.0);
                break;
            default:
                break;
            }
            out[static_cast<std::size_t>(i)] = static_cast<float>(m);
        }
        return;
    }

    const int b = local - 1;
    // The on, slope, shelf and type values are shared by both channels, so they are read without
    // the offset. A band that is off becomes 1.0, which leaves curveDb's product unchanged.
    if (v(kOn1 + b) <= 0.5) {
        out.fill(1.0f);
        return;
    }
    const double f0 = frequency(kFreq1 + b, v(offset + kFreq1 + b));
    const double g = std::pow(10.0, gainDb(v(offset + kGain1 + b)) / 20.0);
    const double qValue = v(offset + kQ1 + b);
    const bool isLowShelf = b == 0 && v(kLowShelf) > 0.5;
    const bool isHighShelf = b == 4 && v(kHighShelf) > 0.5;
    if (isLowShelf || isHighShelf) {
        const double s = shelfSlope(qValue);
        // The gain moves the corner: a low shelf at g = 0.1 has it 3.16 times higher than at g =
        // 10, since 100 to the power 0.25 is 3.16. A high shelf mirrors this downwards.
        const double corner = isLowShelf ? std::pow(10.0 / g, 0.25) * f0 * kAnalogSqrtHalf / s
                                         : std::pow(g / 10.0, 0.25) * s * f0 / kAnalogSqrtHalf;
        const double q = g > 1.0 ? s : s / std::sqrt(g);
        for (int i = 0; i < kPoints; ++i) {
            const double f = frequencies[static_cast<std::size_t>(i)];
            const double u = isLowShelf ? f / corner : corner / f;
            const double a = g - u * u, c = 1.0 - u * u, d = (u / q) * (u / q);
            out[static_cast<std::size_t>(i)] = static_cast<float>(std::sqrt((a * a + d) / (d + c * c)));
        }
        return;
    }
    double q = bandQ(qValue);
    // The type decides how the gain changes the band's width. At +12 dB, g is 3.98: case 0 keeps
    // q, case 2 multiplies it by 0.63 and the default by 0.40.
    switch (eqType(v(kEqType))) {
    case 0:
        if (g <= 1.0) q *= g;
        break;
    case 1:
        break;
    case 2:
        q *= std::sqrt(g / 10.0);
        break;
    default:
        q = g > 1.0 ? q * g / 10.0 : q / 10.0;
        break;
    }
    int nearest = 0;
    double nearestDistance = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        const double f = frequencies[static_cast<std::size_t>(i)];
        const double x = q * (f / f0 - f0 / f);
        const double w = x * x;
        out[static_cast<std::size_t>(i)] = static_cast<float>(std::sqrt((g * g + w) / (w + 1.0)));
        const double distance = std::fabs(f0 / f - 1.0);
        if (i == 0 || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    // The plotted point nearest the centre shows the band's gain exactly.
    if (nearest != 0 && nearest != kPoints - 1) out[static_cast<std::size_t>(nearest)] = static_cast<float>(g);
}

} // namespace tessa4
