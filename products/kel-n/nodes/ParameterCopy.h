#pragma once

#include "dravenlit/wave/FloatParameter.h"

/** Gives a fresh parameter the configuration of source: its range, period and ramp times, and the source's
    target as its value with no ramp running (a clone of a mid-ramp value starts where the ramp is going).
    Off the audio thread, while the engine is built. */
inline void copyParameterSettings(const FloatParameter& source, FloatParameter& target) {
    target.period.set(source.period.get());
    target.slowRamp.set(source.slowRamp.get());
    target.fastRamp.set(source.fastRamp.get());
    target.setRange(source.minimum(), source.maximum());
    target.setTarget(source.target(), 0.0f);
}
