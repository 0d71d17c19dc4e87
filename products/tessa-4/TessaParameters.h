#pragma once

#include <array>
#include <cmath>
#include <cstddef>

/** Tessa-4's parameter table: 52 normalised values, 0..19 the left channel, 20..39 their right twins, 40..51
    shared; the mappings to units that the display, the processing and the chart share; the factory programs. */
namespace tessa4 {

inline constexpr int kParameterCount = 52;
inline constexpr int kChannelParameters = 20; // index k + 20 is the right twin of k
inline constexpr int kProgramCount = 10;
inline constexpr int kProgramNameCapacity = 52; // 51 characters and the zero

// Per-channel k.
inline constexpr int kGain1 = 0;      // ..4: bands 1 to 5
inline constexpr int kGainOut = 5;
inline constexpr int kFreqLowCut = 6;
inline constexpr int kFreq1 = 7;      // ..11
inline constexpr int kFreqHighCut = 12;
inline constexpr int kQLowCut = 13;
inline constexpr int kQ1 = 14;        // ..18
inline constexpr int kQHighCut = 19;
// Shared.
inline constexpr int kLowShelf = 40;
inline constexpr int kHighShelf = 41;
inline constexpr int kOn1 = 42; // ..46
inline constexpr int kLowSlope = 47;
inline constexpr int kHighSlope = 48;
inline constexpr int kEqType = 49;
inline constexpr int kReserved1 = 50;
inline constexpr int kReserved2 = 51;

/** Units of the per-channel entries k (0..19): the range the frequency and gain mappings span. */
inline constexpr std::array<double, kChannelParameters> kMinimum = {
    -20, -20, -20, -20, -20, -20, 20, 20, 40, 150, 900, 2000, 1000, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
inline constexpr std::array<double, kChannelParameters> kMaximum = {
    20, 20, 20, 20, 20, 20, 1000, 400, 800, 6000, 18000, 20000, 20000, 2, 20, 20, 20, 20, 20, 2};

const char* parameterName(int index); // 0..51; null outside
const char* factoryProgramName(int program); // 0..9; null outside
/** The factory value of parameter index (0..51) in program (0..9). */
float factoryValue(int program, int index);

inline double gainDb(double v) { return -20.0 + 40.0 * v; }
inline double linearGain(double v) { return 0.1 * std::pow(100.0, v); }
/** Frequencies of per-channel k 6..12. */
inline double frequency(int k, double v) {
    return kMinimum[static_cast<std::size_t>(k)] *
           std::pow(kMaximum[static_cast<std::size_t>(k)] / kMinimum[static_cast<std::size_t>(k)], v);
}
inline double bandQ(double v) { return 0.5 * std::pow(40.0, v); }
inline double cutQ(double v) { return 0.5 + 1.5 * v; }
inline double shelfSlope(double v) { return 0.05 + 0.657 * v; }
/** Halves go to the even neighbour, as the run time's rounding does (the default rounding mode). */
inline int roundEven(double x) { return static_cast<int>(std::nearbyint(x)); }
/** 0 48 dB/oct, 1 24, 2 12, 3 6, 4 off. */
inline int slopePosition(double v) { return roundEven((1.0 - v) * 4.0); }
/** 0..3 for "Type1".."Type4". */
inline int eqType(double v) { return roundEven((1.0 - v) * 3.0); }

/** The value of per-channel k (0..19) in units, with the shelf-slope mapping for k 14 and 18 while isShelf. */
double unitValue(int k, double v, bool isShelf);

} // namespace tessa4
