#pragma once

#include <cstdint>

class KelNReverb;
class ReverbEngine;

/** Turns the reverb's six character parameters into the settings of both engines and of the two stages:
    decay times, delay lengths, modulation, filters, mixing gains and the stereo cross-feed. Each procedure
    recomputes one group for engine 0, then engine 1, from the values handed in. Owned by the processor,
    which runs the procedures of a parameter on the processing thread, once per batch of changes. */
class SpaceModel {
public:
    /** The parameters' values: spaceMs and decayRate as their listeners see them, the rest plain. */
    struct Inputs {
        float space = 0.5f;
        float spaceMs = 2500.0f;
        float decayRate = 0.0f;
        float brightness = 0.5f;
        float character = 0.3f;
        float distance = 0.5f;
        float stereoWidth = 0.7f;
        std::int32_t channels = 2;
    };

    /** The length step of the late network. */
    static constexpr double kLengthStep = 1.1240187582832093;
    static constexpr double kShortestLateMs = 5.18;

    explicit SpaceModel(KelNReverb& reverb) : wet(reverb) {}

    // The procedure lists of each parameter, in their order.
    void spaceChanged(const Inputs& in);
    void distanceChanged(const Inputs& in);
    void decayRateChanged(const Inputs& in);
    void brightnessChanged(const Inputs& in);
    void characterChanged(const Inputs& in);
    void stereoWidthChanged(const Inputs& in);

    // The procedures, each for both engines.
    void decayTimes(const Inputs& in);
    void lateLengths(const Inputs& in);
    void modulation(const Inputs& in);
    void shortNetwork(const Inputs& in);
    void earlyReflectionLength(const Inputs& in);
    void toneAndDamping(const Inputs& in);
    void outputLevels(const Inputs& in);
    void tapBank(const Inputs& in);
    void stereoWidth(const Inputs& in);

private:
    void tapBank(const Inputs& in, ReverbEngine& engine);

    KelNReverb& wet;
};
