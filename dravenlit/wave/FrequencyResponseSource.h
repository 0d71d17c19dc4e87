#pragma once

#include <complex>

/** Anything whose frequency response a display or a processing path reads: a filter, a band, a chain of
    bands. Owned by what it describes. */
class FrequencyResponseSource {
public:
    virtual ~FrequencyResponseSource() = default;

    /** The complex response at frequency (Hz); 1 + 0i here. */
    virtual std::complex<float> response(float frequency);
};
