#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "kv70/engine/CMarlintMeter.h"
#include "kv70/engine/CMarlintParameter.h"
#include "kv70/engine/CMarlintTable.h"

namespace Zh::VARN96::DSP {

/** The base of every generated model: its parameters, meters, fifteen data tables with double-buffered state
    sets, the channel configuration, and the block path that cuts host blocks into control blocks of the
    model's own running count. Built, configured and prepared while processing is stopped; processBlock runs
    on the audio thread; reset may come from another thread and touches only the idle state set and the
    meters. */
class CMarlintAmp {
public:
    static constexpr int kTableCount = 15;
    /** The block path keeps each pointer list in a local list of this many entries. */
    static constexpr int kMaxChannels = 8;

    CMarlintAmp();
    virtual ~CMarlintAmp();
    CMarlintAmp(const CMarlintAmp&) = delete;
    CMarlintAmp& operator=(const CMarlintAmp&) = delete;

    // The virtual operations, in the order the generated models are built against.
    virtual void processFirstChannel(float** inputs, float** outputs, int frames, bool duplicateInput,
                                     bool sumOutput);
    virtual void reserved(void*, void*, int, bool, bool, void*, int);
    /** At most the control block size of frames per call. */
    virtual void process(float** inputs, float** outputs, int frames, bool duplicateInput, bool sumOutput,
                         float** auxiliaryInputs, int auxiliaryCount);
    virtual void processSamples(float* buffer, int frames);
    virtual float processSample(float x);
    // The five update levels; a model overrides at least one, since levels 0 and 1 call each other.
    virtual void update();
    virtual void update(bool isReset);
    virtual void update(bool isReset, int auxiliaryCount);
    virtual void update(bool isReset, int auxiliaryCount, int meterBase);
    virtual void update(bool isReset, int auxiliaryCount, int meterBase, int repeat);
    virtual void controlTick(bool isReset, int auxiliaryCount, int meterBase, float noteFrequency,
                             float noteVelocity, bool noteGate, int repeat);
    /** Prepares the idle state set from the templates and lets the next block switch to it. */
    virtual void reset();
    virtual int tailLength();
    virtual int inputChannels();
    virtual int outputChannels();
    virtual int controlBlockSize();

    /** Once, after construction: meters, state sets, mode word, then reset. */
    void prepare();
    /** False, and nothing changed, for counts below 1 or above kMaxChannels. */
    bool configure(int inputs, int outputs);
    int publicParameterCount() const;
    CMarlintParameter* publicParameter(int index);
    CMarlintMeter* meter(int ordinal);
    int meterCount() const { return static_cast<int>(meters.size()); }
    void setBypass(bool on);
    void setAlternate(bool on);
    bool bypass() const { return isBypassed; }
    bool alternate() const { return isAlternate; }
    /** Beats per minute; -1.0 for none. */
    void setTempo(float bpm);
    float tempo() const { return beatsPerMinute; }
    bool tempoKnown() const { return isTempoKnown; }

    /** The block path. Leaves the outputs untouched when the configuration cannot be adapted, frames is
        negative or more than kMaxChannels auxiliary inputs are given. */
    void processBlock(float** inputs, float** outputs, int frames, float gain, float** auxiliaryInputs,
                      int auxiliaryCount);

    /** The table a slot points at: after a block, slots 4, 6, 8, 9, 10 and 13 point into the live state set. */
    const CMarlintTable& table(int slot) const { return *slots[slot]; }
    CMarlintParameter* parameterList() { return parameters; }
    int parameterCount() const { return parameterTotal; }
    int sampleRate() const { return rate; }
    int configuredInputs() const { return inputCount; }
    int configuredOutputs() const { return outputCount; }

protected:
    CMarlintTable& tableAt(int slot) { return *slots[slot]; }
    /** The model's own table, before prepare: where its constructor appends its data. */
    CMarlintTable& ownTable(int index) { return tables[static_cast<std::size_t>(index)]; }

    CMarlintParameter* parameters = nullptr;
    int parameterTotal = 0;
    int runMode = 0;
    int rate = 0;
    int modelWord = 0;
    const std::int32_t* programA = nullptr;
    const std::int32_t* programB = nullptr;
    int programCountA = -1;
    int programCountB = -1;

private:
    static constexpr std::array<int, 6> kStateTables = {4, 6, 8, 9, 10, 13};
    struct StateSet {
        std::array<CMarlintTable, 2> copies;
        CMarlintTable pattern;
    };

    void writeModeWord(int mode);
    void runChunks(float** inputs, float** outputs, int frames, float** auxiliaryInputs, int auxiliaryCount,
                   bool duplicateInput, bool sumOutput, int meterBase);

    std::vector<std::unique_ptr<CMarlintMeter>> meters;
    std::vector<int> meterSources;
    // Each meter beside the parameter it shows, so that a chunk reaches both without indexing.
    struct MeterLink {
        CMarlintMeter* cell;
        const CMarlintParameter* source;
    };
    std::vector<MeterLink> meterLinks;
    int controlPosition = 0;
    bool isBypassed = false;
    bool isAlternate = false;
    std::array<CMarlintTable*, kTableCount> slots{};
    int inputCount = 1;
    int outputCount = 1;
    float beatsPerMinute = 120.0f;
    bool isTempoKnown = true;
    std::array<CMarlintTable, kTableCount> tables;
    std::array<StateSet, kStateTables.size()> stateSets;
    std::atomic<int> activeSet{0};
    std::atomic<bool> isSwitchPending{false};
    // A switch consumed by a block too short to reach a control update is still owed its reset update.
    bool isResetUpdateDue = false;
    float noteFrequency = 0.0f;
    float noteVelocity = 0.0f;
    bool noteGate = false;
    int blockSize = 256;
    int bypassParameter = -1;
};

} // namespace Zh::VARN96::DSP
