#pragma once

// The constants of the decibel-to-gain kernel, shared by its SSE code and its reference.
namespace reverb::decibel_kernel {

inline constexpr float kNepersPerDecibel = 0.115129255f; // ln 10 / 20
inline constexpr float kExponentLimit = 88.37626f;
inline constexpr float kLog2E = 1.44269502f;
inline constexpr float kLn2High = 0.693359375f; // ln 2 in two parts, the first exact in few bits
inline constexpr float kLn2Low = 0.000212194442f;
inline constexpr float kLowestExponent = -127.0f; // its field is 0: the power of two is 0
inline constexpr float kP0 = 0.000198756912f;
inline constexpr float kP1 = 0.00139819994f;
inline constexpr float kP2 = 0.00833345205f;
inline constexpr float kP3 = 0.0416657962f;
inline constexpr float kP4 = 0.166666657f;
inline constexpr float kP5 = 0.5f;

} // namespace reverb::decibel_kernel
