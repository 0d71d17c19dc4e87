#pragma once

namespace Zh::FXPLUGIN {

/** The interface through which the effect framework's DSP adapter drives an engine: start-up, sample-rate
    changes, processing, parameters, meters, bypass transitions and time information. The adapter owns one
    implementation by value; init, exit and setSampleRate come while processing is stopped, process, tick,
    suspend, reset and setParameter on the audio thread, getParameter also from the interface thread. */
class IDSPCore {
public:
    virtual ~IDSPCore() = default;
    virtual bool init() = 0;
    virtual void exit() = 0;
    /** False when the engine does not run at this rate itself. */
    virtual bool setSampleRate(float sampleRate, int maximumBlockSize) = 0;
    virtual void resume() = 0;
    virtual void suspend() = 0;
    virtual void reset() = 0;
    /** inputEntries: how many channel pointers the input list holds (inputCount() when the framework offers
        its side-chain pair, 2 otherwise); the list is never read past it. */
    virtual void process(float** inputs, float** outputs, int frames, int inputEntries, int reserved) = 0;
    virtual void tick() = 0;
    virtual int inputCount() = 0;
    virtual int outputCount() = 0;
    virtual bool queryOption() = 0;
    virtual void setParameter(int index, float value) = 0;
    virtual float getParameter(int index) = 0;
    virtual bool wantsTempo() = 0;
    virtual void tempoChanged(double bpm) = 0;
    virtual bool wantsPosition() = 0;
    virtual void positionChanged(double position, int flags) = 0;
};

} // namespace Zh::FXPLUGIN
