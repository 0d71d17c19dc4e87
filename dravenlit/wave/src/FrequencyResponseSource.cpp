/*
 * Gives the default response: unity gain without phase shift at every frequency.
 */
#include "dravenlit/wave/FrequencyResponseSource.h"

std::complex<float> FrequencyResponseSource::response(float) {
    return {1.0f, 0.0f};
}
