#pragma once

#include <cstdint>

/** The channel layouts the tests make the plug-in and its processor with. */
namespace kelm_test {

inline constexpr std::int32_t kMono = 0;
inline constexpr std::int32_t kStereo = 1;

} // namespace kelm_test
