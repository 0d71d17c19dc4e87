#pragma once

#include "platform/vst3/Sdk.h"

// The test product's host entries, in order: "Gain" 0 to 4 (default 1), "Weite Öffnung" 0 to 2 (default 1),
// "Locked" 0/1.
inline constexpr Steinberg::Vst::ParamID kGain = 0;
inline constexpr Steinberg::Vst::ParamID kWidth = 1;
inline constexpr Steinberg::Vst::ParamID kLocked = 2;

// The test product's own flags (mono, surround, side chain), with the state kept as a chunk or not.
inline constexpr const char* kChunkFlags = "0x8E";
inline constexpr const char* kPlainFlags = "0x0E";
