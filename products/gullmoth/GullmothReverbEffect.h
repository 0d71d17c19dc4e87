#pragma once

#include "platform/vst2/AudioEffectX.h"
#include "products/gullmoth/GullmothDsp.h"
#include "products/gullmoth/GullmothParameters.h"

#include <array>
#include <atomic>
#include <cstdint>

/** One program as the chunks store it: a 56-byte little-endian record. */
struct GullmothProgram {
    static constexpr int kNameSize = 24;
    static constexpr int kRecordSize = 56;
    // Byte offsets in the record.
    static constexpr int kNameOffset = 0;
    static constexpr int kValuesOffset = 24;
    static constexpr int kControllersOffset = 48;

    char name[kNameSize] = "init";
    std::array<std::atomic<float>, GullmothParameters::kCount> values{};           // normalised
    std::array<std::atomic<std::int8_t>, GullmothParameters::kCount> controller{}; // -1: none
};

/** The Gullmoth Reverb plug-in object: a stereo analogue-style echo with six parameters, five programs stored
    as chunks, MIDI controllers per program with a learn mode, and its editor. Created by the library's entry
    for one host instance and deleted by effClose. The host's interface thread runs the dispatcher, the audio
    thread processReplacing and processEvents; values crossing between them are atomic and no call waits. */
class GullmothReverbEffect : public AudioEffectX {
public:
    static constexpr VstInt32 kProgramCount = 5;
    static constexpr VstInt32 kBankSize = kProgramCount * GullmothProgram::kRecordSize;

    explicit GullmothReverbEffect(audioMasterCallback hostCallback);
    ~GullmothReverbEffect() override;

    void resume() override;
    void setSampleRate(float newSampleRate) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    VstInt32 processEvents(VstEvents* events) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstPlugCategory getPlugCategory() override;
    VstInt32 canDo(char* text) override;

    /** The editor's Control+Shift click: starts, moves or cancels the learn of a controller. */
    void toggleMidiLearn(VstInt32 index);

    /** For tests: the controller a parameter answers to, -1 none; whether learn waits. */
    int controllerOf(VstInt32 index) const;
    bool isLearning() const { return learnState.load() != 0; }
    /** For tests: the delay lines and their context. */
    const EchoDelayLine& delayLine(int channel) const { return channels[channel].line; }
    const SampleRateContext& sampleRateContext() const { return context; }

private:
    struct Channel {
        EchoDelayLine line;
        ButterworthHighPass highPass;
        ButterworthLowPass lowPass;
        float feedback = 0.0f;
    };

    void writeChunk(int program, unsigned char* to) const;
    void notifyEditorParameter(VstInt32 index, float value);
    void notifyEditorLearn(VstInt32 index, bool isActive);
    void applyControlChange(int number, int value);
    void sizeDelayLines();
    /** processReplacing's echo for two lines with buffers. */
    void echoInLanes(float** inputs, float** outputs, std::size_t frames, bool isShaped, float mic,
                     float feedbackGain, float dry, float wet);

    std::array<GullmothProgram, kProgramCount> programs;
    GullmothParameters parameters;
    // The controller map of the current program: parameter index -> controller number, -1 none.
    std::array<std::atomic<std::int8_t>, GullmothParameters::kCount> controllerMap{};
    std::atomic<int> learnState{0};
    std::atomic<int> learnParameter{0};
    // The learn's pending controller belongs to this instance: another's MIDI cannot complete this learn.
    std::atomic<int> pendingController{255};

    // The echo's engine values, written by setParameter and taken up by the next block.
    std::atomic<float> micLevel{0.0f};
    std::atomic<float> delayMs{500.0f};
    std::atomic<bool> delayChanged{true};
    std::atomic<float> repeat{0.0f};
    std::atomic<float> dryGain{1.0f};
    std::atomic<float> wetGain{0.0f};
    std::atomic<int> inputSelector{0};
    std::atomic<int> power{1};

    // Each instance has its own rate: two instances at different rates keep their own delays and filters.
    SampleRateContext context;
    std::array<Channel, 2> channels;
    PreampShaper shaper;

    // What getChunk hands the host, rewritten on each call.
    std::array<unsigned char, kBankSize> chunk{};
};
