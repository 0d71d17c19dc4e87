#pragma once

namespace pelm {

class PelmEffectBase;

/** A channel kernel's base: the signal path of one audio channel of a PelmEffectBase, which makes one per
    channel at its first resume and deletes them with itself. Reset on the host's interface thread while no
    block runs; processed on the audio thread, one channel of one block a call. The base passes its input
    through. */
class PelmKernelBase {
public:
    explicit PelmKernelBase(PelmEffectBase& owner);
    virtual ~PelmKernelBase() = default;

    PelmKernelBase(const PelmKernelBase&) = delete;
    PelmKernelBase& operator=(const PelmKernelBase&) = delete;

    virtual void reset() {}
    /** channels: 1, one channel per kernel. With replacing clear the result is added to out. */
    virtual void processFloat(const float* in, float* out, int frames, int channels, bool replacing);
    virtual void processDouble(const double* in, double* out, int frames, int channels, bool replacing);
    virtual void renderFloat(const float* in, float* out, int frames, bool replacing) = 0;
    virtual void renderDouble(const double* in, double* out, int frames, bool replacing) = 0;

    void setChannel(int number) { channel = number; }
    int channelNumber() const { return channel; }

protected:
    PelmEffectBase& effect;
    int channel = 0;
    int lastParameter;     // the owner's bypass index
    double lastSampleRate; // Hz
};

} // namespace pelm
