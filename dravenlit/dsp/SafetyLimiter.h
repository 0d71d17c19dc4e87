#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/dsp/Capacitor.h"
#include "dravenlit/dsp/Detector.h"
#include "dravenlit/dsp/PeakHold.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/InputForwarder.h"

/** A gain signal (0 .. 1) that keeps its input below a threshold: the reduction of a hard-limiting
    `Detector`, held by a `PeakHold` and smoothed by a `Capacitor`, subtracted from 1. The owner multiplies it
    into the signal it guards. Owns its nodes; properties change between blocks; rendered on the audio
    thread, where nothing here allocates. */
class SafetyLimiter : public wave::Filter, public PropertyOwner {
public:
    /** Throws std::bad_alloc. */
    explicit SafetyLimiter(wave::Environment& env);

    /** Each property moves its node's control with the default ramp. */
    void propertyChanged(AbstractProperty& property) override;

    Property<float> attackTime{this, 1.0f};    // ms
    Property<float> holdTime{this, 50.0f};     // ms
    Property<float> releaseTime{this, 250.0f}; // ms
    Property<float> threshold{this, -1.0f};    // dB

    Detector& detector() { return limitDetector; }
    PeakHold& peakHold() { return hold; }
    Capacitor& capacitor() { return follower; }

protected:
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t flags) override;

private:
    wave::Producer* forwarded = nullptr;
    wave::InputForwarder forwarder;
    Detector limitDetector;
    PeakHold hold;
    Capacitor follower;
};
