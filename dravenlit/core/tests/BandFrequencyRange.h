#pragma once

#include <cmath>

/** log2 of the products' lowest and highest band frequencies, 10 Hz and 30 kHz. */
inline const float kLowestBandFrequency = static_cast<float>(std::log2(10.0));
inline const float kHighestBandFrequency = 14.872675f;
