#pragma once

// The texts of the plug-in file's version resource. An ELF file carries no version resource: they stay the
// product's constants.
namespace gullmoth::version {
inline constexpr const char* kFileDescription = "VST Analog Delay Plugin";
inline constexpr const char* kFileVersion = "2, 0, 0, 2";
inline constexpr const char* kProductVersion = "2, 0, 0, 2";
inline constexpr const char* kInternalName = "GullmothReverb";
inline constexpr const char* kOriginalFilename = "GullmothReverb.dll";
inline constexpr const char* kProductName = "Gullmoth Reverb Dynamic Link Library";
} // namespace gullmoth::version
