#pragma once

#include "dravenlit/wave/FloatParameterSource.h"

/** The assignable front of one input of a node: set as a number (smoothed by the embedded source) or driven
    by another producer of the graph. The owning node pulls producer(). Wired while not processing;
    assigned on the audio thread. */
class FloatParameterBus : public ValueAssignable<float> {
public:
    /** Throws std::bad_alloc. */
    FloatParameterBus(wave::Environment& env, float initial) : source(env, initial) {}
    FloatParameterBus(const FloatParameterBus&) = delete;
    FloatParameterBus& operator=(const FloatParameterBus&) = delete;

    /** Sets the embedded source's value, whatever producer() drives the input. */
    void setValue(const float& value, const void* sender) override;

    wave::Producer& producer() { return *driver; }
    /** Drives the input from another node; null returns it to the embedded source. */
    void setProducer(wave::Producer* producer) { driver = producer != nullptr ? producer : &source; }
    FloatParameterSource& embeddedSource() { return source; }
    FloatParameter& parameter() { return source.parameter(); }
    const FloatParameter& parameter() const { return source.parameter(); }

private:
    wave::Producer* driver = &source;
    FloatParameterSource source;
};
