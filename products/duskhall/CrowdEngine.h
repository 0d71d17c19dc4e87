#pragma once

#include "products/duskhall/Program.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace duskhall {

/** The all-pass network that turns one signal into a pair 90 degrees apart: two chains of six first-order
    sections. Designed once for a rate; run on the audio thread. */
struct QuadratureSplitter {
    static constexpr int kSections = 6;
    struct Section {
        float coefficient = 0.0f;
        float previousInput = 0.0f;
        float previousOutput = 0.0f;
    };
    std::array<Section, kSections> chainA{};
    std::array<Section, kSections> chainB{};

    void design(double reciprocalRate);
    void clear();
    void process(float x, float& a, float& b);
};

/** One delay-line all-pass stage of the diffuser. Its buffer is allocated once, at the longest length a
   spread can ask for, so that changing the spread (on the audio thread) never allocates. */
struct DiffuserAllpass {
    float gain = 0.0f;
    std::unique_ptr<float[]> buffer;
    int capacity = 0; // floats in the buffer, less one
    int length = 8192;
    int index = 1;

    float process(float x) {
        const float y = buffer[static_cast<std::size_t>(index)] - gain * x;
        buffer[static_cast<std::size_t>(index)] = x + gain * y;
        if (++index >= length) index = 0;
        return y;
    }
};

/** One crowd member's values, copied out of the crowd's lanes between blocks. */
struct PersonVoice {
    int activeDelay = 0;
    int pendingDelay = 0;
    float gain = 0.0f;
    float pan[2] = {0.0f, 0.0f};
    float carrierSin = 0.0f, carrierCos = 1.0f;
    float shiftCoefficient = 0.0f;
    float shiftLfoSin = 0.0f, shiftLfoCos = 1.0f, shiftLfoCoefficient = 0.0f;
    float delayLfoSin = 0.0f, delayLfoCos = 1.0f, delayLfoCoefficient = 0.0f;
    float shiftModDepth = 0.0f;
    float delayModDepth = 0.0f; // samples
    float fadeLevel = 1.0f;
    float fadeStep = 0.0f;
};

/** The crowd's members side by side, one array a value, so that four members step in the lanes of one vector.
    Audio thread only (the interface thread while processing is stopped). */
struct CrowdLanes {
    static constexpr int kLanes = layout::kMemberCount;
    static constexpr int kWidth = 4;
    static_assert(kLanes % kWidth == 0);
    template <typename T> using Lane = std::array<T, kLanes>;

    alignas(16) Lane<int> activeDelay{};
    alignas(16) Lane<int> pendingDelay{};
    alignas(16) Lane<float> gain{};
    alignas(16) Lane<float> pan0{};
    alignas(16) Lane<float> pan1{};
    alignas(16) Lane<float> carrierSin{};
    alignas(16) Lane<float> carrierCos{};
    alignas(16) Lane<float> shiftCoefficient{};
    alignas(16) Lane<float> shiftLfoSin{};
    alignas(16) Lane<float> shiftLfoCos{};
    alignas(16) Lane<float> shiftLfoCoefficient{};
    alignas(16) Lane<float> delayLfoSin{};
    alignas(16) Lane<float> delayLfoCos{};
    alignas(16) Lane<float> delayLfoCoefficient{};
    alignas(16) Lane<float> shiftModDepth{};
    alignas(16) Lane<float> delayModDepth{};
    alignas(16) Lane<float> fadeLevel{};
    alignas(16) Lane<float> fadeStep{};
};

/** Duskhall's sound: an optional diffuser, a quadrature split into circular buffers and up to 59 members,
   each replaying the buffers at its own modulated delay through its own frequency shift, pan and gain, under
   a master fade that hides every reset. It also holds the program bank. Owned by the plug-in object. Values
   arrive from the interface thread as single stores plus a changed flag; the audio thread applies them at
   block starts. The sample rate and the random source belong to the instance. */
class CrowdEngine {
public:
    static constexpr float kFadeStep = 0.0002f;
    static constexpr int kMinimumRingSize = 32768;

    CrowdEngine();
    ~CrowdEngine();
    CrowdEngine(const CrowdEngine&) = delete;
    CrowdEngine& operator=(const CrowdEngine&) = delete;

    // Interface thread.
    void setValue(int index, float value);
    float getValue(int index) const;
    static void parameterName(int index, char* text); // writes nothing for member fields 8 to 11
    void selectProgram(int index, float sampleRate);
    void startProgramFade(int index);
    /** Sizes the crowd and diffuser buffers for the recorded rate; while processing is stopped only. */
    void prepareBuffers();

    // The thread that processes (or the interface thread while processing is stopped).
    void resetState();
    void applyChangedParameters();
    void applyAllParameters();
    /** counts are 1 or 2; inputs and outputs may be the same buffers. */
    void process(const float* const* inputs, float* const* outputs, int inputCount, int outputCount,
                 int frames);

    ProgramBank& bank() { return programBank; }
    const ProgramBank& bank() const { return programBank; }
    int currentProgram() const { return current.load(std::memory_order_relaxed); }
    Program& program() { return programBank.programs[static_cast<std::size_t>(currentProgram())]; }
    const Program& program() const {
        return programBank.programs[static_cast<std::size_t>(currentProgram())];
    }
    bool isClipped() const { return clip.load(std::memory_order_relaxed); }
    void clearClip() { clip.store(false, std::memory_order_relaxed); }
    float sampleRate() const { return rate.load(std::memory_order_relaxed); }
    void setBlockSize(int frames) { blockSize = frames; }

    // What the tests look at (audio thread's values, read between blocks).
    int population() const { return populationCount; }
    int selected() const { return selectedMember; }
    float spread() const { return diffuserSpread; }
    float masterLevel() const { return masterFadeLevel; }
    float masterStep() const { return masterFadeStep; }
    PersonVoice voice(int member) const;
    const DiffuserAllpass& diffuser(int channel, int stage) const {
        return diffusers[static_cast<std::size_t>(channel)][static_cast<std::size_t>(stage)];
    }
    int ringSize() const { return ringMask + 1; }
    CrowdRandom& random() { return generator; }

    /** The stage length before the rate: x raised to the next prime. */
    static int nextPrime(int x);

private:
    void initialise();
    void initialiseVoices();
    void applyParameter(int index);
    void setDiffuserSpread(float s);
    /** resetState but for the diffuser's buffers. */
    void resetCrowd();
    /** Plays up to `limit` frames from `start`, ending before a fade's bottom; answers the frames played. */
    int processChunk(const float* const* inputs, float* const* outputs, int inputCount, int outputCount,
                     int start, int limit);
    /** One frame of the crowd read at the ring's write point: the left and right sums. */
    void playCrowd(int writeFrame, bool isFading, float& left, float& right);

    ProgramBank programBank;
    std::atomic<int> current{0};

    int populationCount = 1;
    int selectedMember = 0;
    float wetGain = 0.0f;
    float dryGain = 0.0f;
    int solo = 0;
    float diffuserSpread = 0.0f;
    float pitchAllCoefficient = 0.0f;

    CrowdLanes lanes;
    int blockSize = 512;
    std::array<QuadratureSplitter, 2> splitters{};
    std::atomic<bool> clip{false};
    double generatorState = 0.0;
    std::array<std::array<DiffuserAllpass, 8>, 2> diffusers{};
    std::array<std::atomic<std::uint8_t>, layout::kParameterCount> changed{};
    std::atomic<bool> fadeRequested{false};

    int writeIndex = 0;
    float masterFadeLevel = 1.0f;
    float masterFadeStep = 0.0f;

    // The two rings (A and B) of both channels, a power of two frames long plus two guard frames, interleaved
    // as A0 B0 A1 B1 so that a member's read of a frame touches one place.
    std::unique_ptr<float[]> ring;
    int ringMask = kMinimumRingSize - 1;
    float preparedRate = 0.0f;

    std::atomic<float> rate{44100.0f};
    CrowdRandom generator;
    bool isReady = false;
};

} // namespace duskhall
