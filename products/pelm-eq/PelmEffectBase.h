#pragma once

#include "platform/vst2/AudioEffectX.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelm {

class PelmKernelBase;

/** One parameter's description, filled on demand: the AudioUnit model of a name, a unit, a range in the
    parameter's own units, a default and flags. */
struct ParameterInfo {
    enum Unit : std::int32_t {
        generic = 0,
        indexed = 1,
        boolean = 2,
        percent = 3,
        seconds = 4,
        hertz = 8,
        decibels = 13,
        linearGain = 14,
        milliseconds = 24,
        custom = 26,
    };
    static constexpr std::uint32_t kReadable = 1u << 30;
    static constexpr std::uint32_t kWritable = 1u << 31;
    static constexpr std::uint32_t kDisplayMask = 0x470000;
    static constexpr std::uint32_t kDisplayLogarithmic = 0x400000;
    static constexpr std::size_t kNameSize = 52;

    char name[kNameSize];
    char unitName[kNameSize]; // only with the custom unit
    std::int32_t unit;
    float minValue;
    float maxValue;
    float defaultValue;
    std::uint32_t flags;
};

/** The maker's framework layer between AudioEffectX and a product: it describes every parameter by a
    ParameterInfo, keeps the normalised values and their changed flags, keeps the programs, runs one kernel
    per channel, meters input and output for the editor and answers the host's queries. The bypass parameter
    is always the last one. Created by the library's entry, deleted by effClose. The dispatcher and the
    parameter calls come from the host's threads, the processing calls from its audio thread, which never
    waits: the values and flags are atomics that a block takes at its start, and the meter push only tries the
    meter lock. */
class PelmEffectBase : public AudioEffectX {
public:
    static constexpr VstInt32 kChannels = 2;
    static constexpr std::int32_t kGlobalScope = 0;
    // The framework's error answers, the AudioUnit codes.
    static constexpr int kInvalidScope = -10866;
    static constexpr int kInvalidParameter = -10878;
    static constexpr int kInvalidPropertyValue = -10851;
    enum MeterKind { input = 1, output = 2 };

    /** parameterCount includes the bypass parameter the framework appends. */
    PelmEffectBase(audioMasterCallback hostCallback, VstInt32 programCount, VstInt32 parameterCount);
    ~PelmEffectBase() override;

    // ---- AudioEffectX ----
    void suspend() override;
    void resume() override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool setProcessPrecision(VstInt32 precision) override;
    VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg) override;
    VstInt32 canDo(char* text) override;
    VstInt32 getGetTailSize() override { return 1; }

    // ---- The framework's own virtual operations ----
    /** value in the parameter's units; stores its normalised form and marks the index changed. Any thread. */
    virtual void setParameterValue(VstInt32 index, float value);
    /** inputs and outputs hold doubles when doublePrecision is set, floats otherwise. Audio thread. */
    virtual void processBlock(void** inputs, void** outputs, VstInt32 frames, bool replacing);
    virtual void createPrograms();
    /** The kernel for one channel; the base makes none. */
    virtual PelmKernelBase* newKernel() { return nullptr; }
    /** 0, or the framework's error answers. */
    virtual int getParameterInfo(std::int32_t scope, VstInt32 index, ParameterInfo& info);
    /** The texts of an indexed parameter's values; the base has none (kInvalidPropertyValue). */
    virtual int getParameterValueStrings(std::int32_t scope, VstInt32 index, std::vector<std::string>& list);

    // ---- Values ----
    /** The normalised value n in the parameter's units: linear or logarithmic by its display mode, an indexed
        parameter's top raised by 0.1. n itself when the parameter has no record. */
    float toUnits(VstInt32 index, float n);
    float toNormalised(VstInt32 index, float value);
    /** The current value in units plus 0.01, truncated (minus 0.01 for negative values). */
    long integerValue(VstInt32 index);
    bool booleanValue(VstInt32 index);
    VstInt32 parameterCount() const { return numParams; }
    VstInt32 bypassIndex() const { return numParams - 1; }
    /** Asks the kernels to apply the index again at the next block. Any thread. */
    void markChanged(VstInt32 index);
    bool isDoublePrecision() const { return doublePrecision.load(std::memory_order_relaxed); }

    // ---- What the kernels read during a block (audio thread): the values as the block took them ----
    bool isChangedInBlock(VstInt32 index) const;
    float blockUnits(VstInt32 index);
    bool blockBoolean(VstInt32 index);
    void setInputMeterGain(float gain) { inputMeterGain = gain; }

    // ---- Meters, for the editor's idle (interface thread) ----
    /** The ring entry one position after the write position; a channel past the last reads channel 0. */
    float meterLevel(int kind, int channel);
    float gainReduction(int channel);
    std::size_t meterRingLength(int kind);

protected:
    /** Completes a product parameter's record; kInvalidParameter outside the product's table. */
    virtual int getProductParameterInfo(VstInt32 index, ParameterInfo& info);
    virtual void resetHook() {}
    virtual void programsCreatedHook() {}

    static constexpr std::size_t kProgramNameSize = 64;

    /** Covers the meter rings and their positions. The audio thread only tries it: a busy lock moves the
        push to the next block. */
    class MeterLock {
    public:
        bool tryLock() { return !flag.test_and_set(std::memory_order_acquire); }
        void lock();
        void unlock() { flag.clear(std::memory_order_release); }

    private:
        std::atomic_flag flag = ATOMIC_FLAG_INIT;
    };
    MeterLock meterLock;

private:
    struct PelmProgram {
        char name[kProgramNameSize] = "default";
        std::vector<VstInt32> indices;
        std::unique_ptr<std::atomic<float>[]> values; // in units, one per index
    };

    struct MeterGuard {
        explicit MeterGuard(MeterLock& held) : lock(held) { lock.lock(); }
        ~MeterGuard() { lock.unlock(); }
        MeterGuard(const MeterGuard&) = delete;
        MeterGuard& operator=(const MeterGuard&) = delete;
        MeterLock& lock;
    };
    struct MeterChannel {
        float inputPeak = 0.0f; // audio thread
        float outputPeak = 0.0f;
        std::vector<float> inputRing, outputRing, gainRing; // meter lock
        std::size_t inputPosition = 0, outputPosition = 0, gainPosition = 0;
    };

    void clearMeters(); // meter lock held
    void pushMeters();  // meter lock held
    static float ringEntry(const std::vector<float>& ring, std::size_t position);
    template <class Sample> void meterPeaks(void** buffers, VstInt32 frames, bool isInput);
    template <class Sample> void runKernels(void** inputs, void** outputs, VstInt32 frames, bool replacing);
    bool isIndex(VstInt32 index) const { return index >= 0 && index < numParams; }

    std::unique_ptr<std::atomic<float>[]> values; // normalised
    std::unique_ptr<std::atomic<bool>[]> changed; // set by any thread, taken by the block
    std::unique_ptr<float[]> blockValues;         // audio thread: the values the block took
    std::unique_ptr<bool[]> blockChanged;         // audio thread
    std::vector<std::unique_ptr<PelmProgram>> programs;
    char currentName[kProgramNameSize] = "default";
    PelmKernelBase* kernels[kChannels] = {nullptr, nullptr};

    MeterChannel meters[kChannels];
    double sinceLastPush = 0.0;  // seconds, audio thread
    float inputMeterGain = 1.0f; // audio thread; the kernels store their input gain after each block
    double outputLatency = 0.0;  // seconds
    std::atomic<bool> doublePrecision{false};
};

} // namespace pelm
