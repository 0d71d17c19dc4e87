#pragma once

#include "kv70/engine/CMarlintAmp.h"

namespace Zh::VARN96::DSP {

namespace orveln {
struct Variant;
struct ControlView;
} // namespace orveln

/** The generated reverb model: a fixed-point network of delays and nested all-passes run at a core rate of
    the host rate divided by a whole factor, behind band-limiting and reconstruction filters. One class per
    supported host rate derives from it, each with its own constants and stored tables. Its 42 parameters
    are written by the parameter path; its control update and processing run on the audio thread through
    the block path. Construction inflates its stored tables and throws std::bad_alloc only when memory is
    exhausted, or std::runtime_error when an image does not inflate to its size. */
class CMarlintAmp_ZhOrveln : public CMarlintAmp {
public:
    static constexpr int kParameterCount = 42;

    ~CMarlintAmp_ZhOrveln() override;

    using CMarlintAmp::update;
    void process(float** inputs, float** outputs, int frames, bool duplicateInput, bool sumOutput,
                 float** auxiliaryInputs, int auxiliaryCount) override;
    void update(bool isReset, int auxiliaryCount, int meterBase, int repeat) override;
    int inputChannels() override { return 2; }
    int outputChannels() override { return 2; }

    const char* modelName() const { return name; }
    /** Host samples per core sample. */
    int rateFactor() const;

protected:
    /** variantIndex: the position of the host rate among the eight supported rates, ascending. */
    explicit CMarlintAmp_ZhOrveln(int variantIndex);

private:
    /** kFixedFrames: the frame count known at compile time (the one-frame road of tiny calls), or 0. */
    template <int kFixedFrames>
    void processChunk(const float* left, const float* right, float* outLeft, float* outRight, int frameCount,
                      bool sumOutput);

    const orveln::Variant& variant;
    char name[32] = {};
    // Counts control updates, so that a call derives its view of the control block only when it changed.
    unsigned controlVersion = 1;
    std::unique_ptr<orveln::ControlView> view;
};

class CMarlintAmp_ZhOrveln44a : public CMarlintAmp_ZhOrveln {
public:
    CMarlintAmp_ZhOrveln44a() : CMarlintAmp_ZhOrveln(0) {}
};
class CMarlintAmp_ZhOrveln48a : public CMarlintAmp_ZhOrveln {
public:
    CMarlintAmp_ZhOrveln48a() : CMarlintAmp_ZhOrveln(1) {}
};
class CMarlintAmp_ZhOrveln88a : public CMarlintAmp_ZhOrveln {
public:
    CMarlintAmp_ZhOrveln88a() : CMarlintAmp_ZhOrveln(2) {}
};
class CMarlintAmp_ZhOrveln96a : public CMarlintAmp_ZhOrveln {
public:
    CMarlintAmp_ZhOrveln96a() : CMarlintAmp_ZhOrveln(3) {}
};
class CMarlintAmp_ZhOrveln176a : public CMarlintAmp_ZhOrveln {
public:
    CMarlintAmp_ZhOrveln176a() : CMarlintAmp_ZhOrveln(4) {}
};
class CMarlintAmp_ZhOrveln192a : public CMarlintAmp_ZhOrveln {
public:
    CMarlintAmp_ZhOrveln192a() : CMarlintAmp_ZhOrveln(5) {}
};
class CMarlintAmp_ZhOrveln352a : public CMarlintAmp_ZhOrveln {
public:
    CMarlintAmp_ZhOrveln352a() : CMarlintAmp_ZhOrveln(6) {}
};
class CMarlintAmp_ZhOrveln384a : public CMarlintAmp_ZhOrveln {
public:
    CMarlintAmp_ZhOrveln384a() : CMarlintAmp_ZhOrveln(7) {}
};

} // namespace Zh::VARN96::DSP
