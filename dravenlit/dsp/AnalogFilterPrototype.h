#pragma once

#include <complex>
#include <cstdint>

/** An analog (continuous-time) filter evaluated at s = j w / w0: what every equaliser band, curve display and
    the EQ match start from. Frequencies are in the band's unit (radians per sample in the equaliser); w0 is
    set by setFrequency. Evaluation never allocates; a prototype is used by one thread at a time. */
class AnalogFilterPrototypeBase {
public:
    virtual ~AnalogFilterPrototypeBase() = default;

    /** H(j w / w0) as (real, imaginary). */
    virtual std::complex<double> response(double w) const = 0;
    /** out[i] = |H(j w[i] / w0)|² in single precision. Both arrays hold count rounded up to a multiple of
        four elements (the last group is computed whole). */
    virtual void magnitudesSquared(const float* w, float* out, std::int32_t count);
    /** |H(j w / w0)|². */
    virtual double magnitudeSquared(double w);
    /** Stores w0 and the value used as 1/w0 (callers pass 1/w0). */
    virtual void setFrequency(double w0, double inverse);

    double frequency = 0.0;        // w0
    double inverseFrequency = 0.0; // the value used as 1/w0
};

/** A cascade of at most eight second-order analog sections designed from a shape, an order (up to 16), a Q
    and a linear gain, Butterworth or the 90 dB elliptic family. Copyable member by member (the EQ match copies
    designed prototypes). design() runs on the audio thread at each band change and allocates nothing. */
class AnalogFilterPrototype : public AnalogFilterPrototypeBase {
public:
    enum Family : std::int32_t { Butterworth = 0, Elliptic = 3 };

    enum Shape : std::int32_t {
        LowPass = 0,
        LowShelf = 1,
        LowShelfCentred = 2,
        HighPass = 3,
        HighShelf = 4,
        HighShelfCentred = 5,
        TiltShelf = 6,
        Bell = 7,
        BandPass = 8,
        Notch = 9,
        AllPass = 10,
        FlatTilt = 11,
    };
    static constexpr std::int32_t kShapeCount = 12;
    static constexpr std::int32_t kMaxSections = 8;
    static constexpr std::int32_t kMaxOrder = 16;
    /** Single-precision epsilon: the threshold of every "is this coefficient zero" test of the design. */
    static constexpr float kEpsilon = 1.1920929e-7F;
    static constexpr float kButterworthQ = 0.70710677F;

    /** The kinds of BiquadPrototype::transform. */
    enum class Transform { lowPassToHighPass, allPass, lowPassToBandPass, lowPassToBandStop };

    /** One analog section H(s) = (b2 s² + b1 s + b0) / (a2 s² + a1 s + a0), s = j w / w0. Second order when
        |b2| or |a2| in single precision exceeds kEpsilon; otherwise first order (b1, b0, a1, a0 only). */
    class BiquadPrototype : public AnalogFilterPrototypeBase {
    public:
        /** A zero of this value (infinity, 0) stands for "no zero". */
        static std::complex<double> noZero();

        std::complex<double> response(double w) const override;
        void magnitudesSquared(const float* w, float* out, std::int32_t count) override;
        /** From the magnitude cache, floored at 0. */
        double magnitudeSquared(double w) override;
        void setFrequency(double w0, double inverse) override;

        /** 1 or 2. */
        std::int32_t order() const;
        /** Fills the coefficients from one pole and one zero (conjugate pairs implied when the imaginary part
            exceeds kEpsilon) and a gain applied to the numerator in single precision. */
        void setFromRoots(std::complex<double> pole, std::complex<double> zero, double gain, std::int32_t sectionTag);
        /** Applies a frequency transform with bandwidth (1/q). The band kinds turn a second-order section into
            two: second receives the other half (it may be null for the other kinds). */
        void transform(Transform kind, double bandwidth, BiquadPrototype* second);
        void updateMagnitudeCache();
        /** Multiplies out[i] by this section's |H(w[i])|² (floored at 0) in single precision, in groups of
            four: both arrays padded to a multiple of four. */
        void applyMagnitudeSquared(const float* w, float* out, std::int32_t count);
        /** The frequencies of |H|²'s significant extrema: 0, 1 (in lower) or 2 (ascending). */
        std::int32_t peakFrequencies(double& lower, double& upper, double tolerance);
        bool isPeakSignificant(double w, double tolerance);
        /** Any change of the coefficients must clear the cache; the design's operations do. */
        void invalidate() { cacheValid = false; }

        bool cacheValid = false;
        double num2 = 0.0, num1 = 0.0, num0 = 0.0, den2 = 0.0, den1 = 0.0, den0 = 0.0;
        /** -1, or 0 / 1 for the first / second section that a band transform made of one section. */
        std::int32_t tag = -1;
        /** 1/(2Q) of the section's pole pair as designed. */
        float damping = kButterworthQ;
        double b2 = 0.0, b1 = 0.0, b0 = 0.0, a2 = 0.0, a1 = 0.0, a0 = 0.0;
    };

    /** One root record of the design's scratch. */
    struct RootRecord {
        std::complex<double> pole;
        std::complex<double> zero;
        double gain = 1.0;
    };

    AnalogFilterPrototype();
    /** Then design(Butterworth, shape, order, 0.70710677, gain). */
    AnalogFilterPrototype(Shape shapeToDesign, std::int32_t orderToDesign, float linearGain);

    /** Builds the sections; order is clamped to 1 .. 16, gain is linear (a gain that is not finite or not
        above 0 counts as 1), q is the design Q (clamped to a positive finite value). Does not set the
        frequency. */
    void design(Family familyToUse, Shape shapeToDesign, std::int32_t orderToDesign, float designQ,
                float linearGain);

    /** FlatTilt places its three sections at w0/32, w0 and 31.25 w0; other shapes pass both on. */
    void setFrequency(double w0, double inverse) override;
    /** Products over the sections in use; an empty cascade answers 1. */
    std::complex<double> response(double w) const override;
    double magnitudeSquared(double w) override;
    void magnitudesSquared(const float* w, float* out, std::int32_t count) override;

    BiquadPrototype sections[kMaxSections];
    std::int32_t family = Butterworth;
    float gain = 1.0F;
    std::int32_t sectionCount = 0;
    std::int32_t order = 0;
    RootRecord roots[kMaxSections];
    float q = kButterworthQ;
    std::int32_t shape = LowPass;
};
