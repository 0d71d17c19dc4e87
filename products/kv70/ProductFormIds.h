#pragma once

#include <cstdint>

namespace Zh::VARN96::COMP {

/** The ids of the product form (form resource 1) and the options form (form resource 2). */
namespace forms {
inline constexpr std::int32_t kProductForm = 1;
inline constexpr std::int32_t kOptionsForm = 2;
inline constexpr std::int32_t kFontCount = 5;
// The selectors' handle pictures, each as wide as its vertical selectors or as high as its horizontal ones:
// the tall knobs' bar, the horizontal selectors' thumb, the meters' marker and the wide knobs' bar.
inline constexpr std::int32_t kFaderHandle = 101;
inline constexpr std::int32_t kSliderHandle = 102;
inline constexpr std::int32_t kMeterHandle = 103;
inline constexpr std::int32_t kBarHandle = 104;
// The on/off switches' face: an off and an on frame, stretched over each switch in nine parts.
inline constexpr std::int32_t kSwitchFace = 105;
inline constexpr std::int32_t kSwitchFaceBorder = 3;

// Product form: the knobs and their labels.
inline constexpr std::int32_t kPredelay = 54;
inline constexpr std::int32_t kDepth = 58;
inline constexpr std::int32_t kIntensity = 59;
inline constexpr std::int32_t kModulation = 64;
inline constexpr std::int32_t kBass = 60;
inline constexpr std::int32_t kMid = 61;
inline constexpr std::int32_t kCrossover = 63;
inline constexpr std::int32_t kHiCut = 62;
inline constexpr std::int32_t kAlgorithm = 65;
inline constexpr std::int32_t kMix = 55;
inline constexpr std::int32_t kMixMode = 69;
inline constexpr std::int32_t kInputLeftMeter = 66;
inline constexpr std::int32_t kInputRightMeter = 67;
inline constexpr std::int32_t kOutputLeftMeter = 68;
inline constexpr std::int32_t kOutputRightMeter = 73;
inline constexpr std::int32_t kPeakLeft = 31;
inline constexpr std::int32_t kPeakRight = 32;
// Product form: the views.
inline constexpr std::int32_t kDisplay = 21;
inline constexpr std::int32_t kOptions = 23;
inline constexpr std::int32_t kLengthLabel = 20;
inline constexpr std::int32_t kHalfLengthLabel = 22;
inline constexpr std::int32_t kDoubleButton = 71;
inline constexpr std::int32_t kHalveButton = 72;
inline constexpr std::int32_t kAnalysisView = 24;
inline constexpr std::int32_t kOptionsView = 25;
inline constexpr std::int32_t kAnalysisCaption = 19;
inline constexpr std::int32_t kWetMark = 11;
// Options form.
inline constexpr std::int32_t kInput = 55;
inline constexpr std::int32_t kOutput = 56;
inline constexpr std::int32_t kInputLabel = 5;
inline constexpr std::int32_t kOutputLabel = 6;
inline constexpr std::int32_t kColourLabel = 7;
inline constexpr std::int32_t kColour = 70;
inline constexpr std::int32_t kAudioAnalysis = 24;
inline constexpr std::int32_t kQuantization = 25;
} // namespace forms

} // namespace Zh::VARN96::COMP
