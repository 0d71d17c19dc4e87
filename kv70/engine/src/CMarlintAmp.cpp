/*
 * Runs an audio model over caller blocks of varying length, while its control code runs once per
 * blockSize samples. prepare comes first, after the model has filled its tables and parameters,
 * and configure sets the channel counts. processBlock then adapts the channels, points the slots
 * at the live copy of each state table and hands over to runChunks, which alternates controlTick
 * and process. reset works on the idle copy and raises isSwitchPending; the next processBlock
 * answers by swapping the copies and starting with a reset update.
 */
#include "kv70/engine/CMarlintAmp.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

namespace Zh::VARN96::DSP {

namespace {

constexpr unsigned kFlushDenormals = 0x8040; // flush-to-zero and denormals-are-zero
constexpr int kModeWordTable = 1;
constexpr int kBypassMode = 3;
constexpr int kAlternateMode = 1;
constexpr std::size_t kMeterPrefixLength = 6; // "_meter"

// Loading the control register stalls the pipeline: a caller that runs with both bits set already (as audio
// threads usually do) has it loaded only when the block raised an exception flag, so that it gets its own word
// back either way.
class ControlWordGuard {
public:
    // With just one of the two bits set, the comparison still counts as a change, so both are on
    // afterwards and the destructor puts the old word back.
    ControlWordGuard() : saved(_mm_getcsr()), isChanged((saved & kFlushDenormals) != kFlushDenormals) {
        if (isChanged) _mm_setcsr(saved | kFlushDenormals);
    }
    ~ControlWordGuard() {
        if (isChanged || _mm_getcsr() != saved) _mm_setcsr(saved);
    }
    ControlWordGuard(const ControlWordGuard&) = delete;
    ControlWordGuard& operator=(const ControlWordGuard&) = delete;

private:
    // Has to stay declared before isChanged: members are initialised in declaration order, and
    // isChanged is computed from saved.
    unsigned saved;
    bool isChanged;
};

void scale(float* buffer, int frames, float factor) {
    for (int i = 0; i < frames; ++i)
        buffer[i] *= factor;
}

// In-place callers pass the same buffer on both sides, which memcpy does not allow. The buffers
// must be either identical or disjoint.
void copyUnlessSame(float* to, const float* from, int frames) {
    if (to != from) std::memcpy(to, from, sizeof(float) * static_cast<std::size_t>(frames));
}

} // namespace

// The slots start at the model's own tables; processBlock later redirects those of the state
// tables. Table 0 gets kind 1, tables 1 and 2 keep the default 0, and from 3 on the kind equals
// the index.
CMarlintAmp::CMarlintAmp() {
    tables[0] = CMarlintTable(1);
    for (int k = 3; k < kTableCount; ++k)
        tables[static_cast<std::size_t>(k)] = CMarlintTable(k);
    for (int k = 0; k < kTableCount; ++k)
        slots[static_cast<std::size_t>(k)] = &tables[static_cast<std::size_t>(k)];
}

CMarlintAmp::~CMarlintAmp() = default;

// Copies channel 0 to its output and works there in place, so processSamples needs only one
// buffer. When outputChannels() is 1, processBlock fills the further outputs.
void CMarlintAmp::processFirstChannel(float** inputs, float** outputs, int frames, bool, bool) {
    copyUnlessSame(outputs[0], inputs[0], frames);
    processSamples(outputs[0], frames);
}

void CMarlintAmp::reserved(void*, void*, int, bool, bool, void*, int) {}

void CMarlintAmp::process(float** inputs, float** outputs, int frames, bool duplicateInput, bool sumOutput,
                          float**, int) {
    processFirstChannel(inputs, outputs, frames, duplicateInput, sumOutput);
}

void CMarlintAmp::processSamples(float* buffer, int frames) {
    for (int i = 0; i < frames; ++i)
        buffer[i] = processSample(buffer[i]);
}

// Yields silence whatever the input, so a model needs its own version of this or of one of its
// callers to be heard.
float CMarlintAmp::processSample(float) {
    return 0.0f;
}

// The overloads pass a call on from the longest argument list to the shorter ones, dropping one
// argument at a time. This one and update(bool) call each other, so a model has to override a form
// on that path for the call to end.
void CMarlintAmp::update() {
    update(false);
}
void CMarlintAmp::update(bool) {
    update();
}
void CMarlintAmp::update(bool isReset, int) {
    update(isReset);
}
void CMarlintAmp::update(bool isReset, int auxiliaryCount, int) {
    update(isReset, auxiliaryCount);
}
void CMarlintAmp::update(bool isReset, int auxiliaryCount, int meterBase, int repeat) {
    for (int k = 0; k < repeat; ++k)
        update(isReset, auxiliaryCount, meterBase);
}

void CMarlintAmp::controlTick(bool isReset, int auxiliaryCount, int meterBase, float, float, bool, int repeat) {
    update(isReset, auxiliaryCount, meterBase, repeat);
}

// A second call before the next block finds the switch still pending and leaves the idle copies
// alone, since they already hold the pattern. The meters are restored either way.
void CMarlintAmp::reset() {
    // The live set stays untouched: only the idle copy is rewritten, and the next block swaps to it.
    if (!isSwitchPending.load(std::memory_order_acquire)) {
        const int idle = 1 - activeSet.load(std::memory_order_acquire);
        for (StateSet& set : stateSets)
            set.copies[static_cast<std::size_t>(idle)].assign(set.pattern);
        // Raised only when the copies are complete: this release store pairs with the acquire load
        // in processBlock, so a block that sees the flag also sees the rewritten tables.
        isSwitchPending.store(true, std::memory_order_release);
    }
    for (auto& cell : meters)
        cell->restoreResetValue();
}

int CMarlintAmp::tailLength() {
    return 0;
}
int CMarlintAmp::inputChannels() {
    return 1;
}
int CMarlintAmp::outputChannels() {
    return 1;
}
int CMarlintAmp::controlBlockSize() {
    return 256;
}

// Needs the parameter list and the tables already filled, since it takes the meters from one and
// the reset pattern from the other. The closing reset leaves a switch pending, so the first block
// moves from copy 0 to copy 1.
void CMarlintAmp::prepare() {
    blockSize = controlBlockSize();
    meters.clear();
    meterSources.clear();
    meterLinks.clear();
    bypassParameter = -1;
    for (int k = 0; k < parameterTotal; ++k) {
        const CMarlintParameter& source = parameters[k];
        if (source.isMeter()) {
            // The parameter _meterInputL yields a meter named InputL.
            meters.push_back(std::make_unique<CMarlintMeter>(source.name.substr(kMeterPrefixLength),
                                                             source.value(), source.meterKind));
            meterSources.push_back(k);
        }
        if (source.name == "_bypass") bypassParameter = k;
    }
    // The links hold plain pointers into the parameter array, so that array must not be replaced
    // while they are in use.
    for (std::size_t k = 0; k < meters.size(); ++k)
        meterLinks.push_back({meters[k].get(), &parameters[meterSources[k]]});
    if (programCountA != -1) tables[3].append(programA, programCountA);
    if (programCountB != -1) tables[4].append(programB, programCountB);
    // The pattern is what reset goes back to, so it has to be taken after the program words are
    // appended.
    for (std::size_t s = 0; s < kStateTables.size(); ++s) {
        const CMarlintTable& own = tables[static_cast<std::size_t>(kStateTables[s])];
        stateSets[s].pattern = own;
        stateSets[s].copies[0] = own;
        stateSets[s].copies[1] = own;
    }
    activeSet.store(0, std::memory_order_relaxed);
    isSwitchPending.store(false, std::memory_order_relaxed);
    writeModeWord(runMode);
    reset();
}

bool CMarlintAmp::configure(int inputs, int outputs) {
    if (inputs < 1 || outputs < 1 || inputs > kMaxChannels || outputs > kMaxChannels) return false;
    inputCount = inputs;
    outputCount = outputs;
    return true;
}

int CMarlintAmp::publicParameterCount() const {
    int count = 0;
    for (int k = 0; k < parameterTotal; ++k)
        if (!parameters[k].isInternal()) ++count;
    return count;
}

// Indexes the full list directly, so a model has to list its public parameters ahead of its
// internal ones.
CMarlintParameter* CMarlintAmp::publicParameter(int index) {
    if (index < 0 || index >= publicParameterCount() || parameters[index].isInternal()) return nullptr;
    return &parameters[index];
}

CMarlintMeter* CMarlintAmp::meter(int ordinal) {
    if (ordinal < 0 || ordinal >= meterCount()) return nullptr;
    return meters[static_cast<std::size_t>(ordinal)].get();
}

// Without a mode table of at least one word the call has no effect.
void CMarlintAmp::writeModeWord(int mode) {
    CMarlintTable& modeTable = *slots[kModeWordTable];
    if (modeTable.size() > 0) modeTable.setElement(0, mode);
}

// Switching bypass off falls back to the alternate mode if that is still on, otherwise to runMode.
// Bypass on, alternate on, bypass off writes 3, 1 and 1.
void CMarlintAmp::setBypass(bool on) {
    writeModeWord(on ? kBypassMode : isAlternate ? kAlternateMode : runMode);
    isBypassed = on;
    if (bypassParameter >= 0) parameters[bypassParameter].setValue(on ? 1.0f : 0.0f);
}

// The mode switched on last wins, and switching it off brings back the other: with bypass on,
// alternate on writes 1 and alternate off writes 3 again.
void CMarlintAmp::setAlternate(bool on) {
    writeModeWord(on ? kAlternateMode : isBypassed ? kBypassMode : runMode);
    isAlternate = on;
}

void CMarlintAmp::setTempo(float bpm) {
    // A value of -1 means the tempo is unknown; 120 then stands in for it.
    if (bpm == -1.0f) {
        beatsPerMinute = 120.0f;
        isTempoKnown = false;
    } else {
        beatsPerMinute = bpm;
        isTempoKnown = true;
    }
}

void CMarlintAmp::processBlock(float** inputs, float** outputs, int frames, float gain, float** auxiliaryInputs,
                               int auxiliaryCount) {
    const int d = inputCount;
    const int n = outputCount;
    // Accepts equal channel counts or a single channel on either side: 2 to 2, 1 to 2 and 2 to 1
    // pass, while 2 to 3 returns with the outputs untouched.
    if (d < 1 || n < 1 || (d != n && d != 1 && n != 1)) return;
    // The local pointer lists hold kMaxChannels entries: more would write past them.
    if (frames < 0 || auxiliaryCount < 0 || auxiliaryCount > kMaxChannels) return;
    const ControlWordGuard controlWord;

    if (isSwitchPending.load(std::memory_order_acquire)) {
        // The new index is stored before the flag is cleared, so a reset that finds no switch
        // pending also picks the right idle copy. Moving controlPosition to blockSize makes the
        // update due before the first sample.
        activeSet.store(1 - activeSet.load(std::memory_order_relaxed), std::memory_order_release);
        isSwitchPending.store(false, std::memory_order_release);
        isResetUpdateDue = true;
        controlPosition = blockSize;
    }
    const int f = inputChannels();
    const int g = outputChannels();
    const bool duplicateInput = d == 1 && f > 1;
    const bool sumOutput = n == 1 && g > 1;
    float** modelInputs = inputs;
    // A mono model fed by several channels gets their average: 0.6 and 0.2 give 0.4. The mix is
    // built in outputs[0], so the output list becomes the model's input list, which runChunks
    // recognises by comparing the pointers.
    if (d > 1 && f == 1) {
        copyUnlessSame(outputs[0], inputs[0], frames);
        for (int c = 1; c < d; ++c)
            for (int i = 0; i < frames; ++i)
                outputs[0][i] += inputs[c][i];
        scale(outputs[0], frames, 1.0f / static_cast<float>(d));
        modelInputs = outputs;
    }
    const int live = activeSet.load(std::memory_order_relaxed);
    for (std::size_t s = 0; s < kStateTables.size(); ++s)
        slots[static_cast<std::size_t>(kStateTables[s])] = &stateSets[s].copies[static_cast<std::size_t>(live)];
    // For the length of this block the program pointers lead into the slot tables, where these
    // hold words; the saved ones return after runChunks.
    const std::int32_t* savedProgramA = programA;
    const std::int32_t* savedProgramB = programB;
    if (slots[3]->size() > 0) programA = slots[3]->words();
    if (slots[4]->size() > 0) programB = slots[4]->words();

    runChunks(modelInputs, outputs, frames, auxiliaryInputs, auxiliaryCount, duplicateInput, sumOutput, 0);

    programA = savedProgramA;
    programB = savedProgramB;
    if (g == 1)
        for (int c = 1; c < n; ++c)
            copyUnlessSame(outputs[c], outputs[0], frames);
    // With g = 2 the model's summed output is halved here.
    if (sumOutput) scale(outputs[0], frames, 1.0f / static_cast<float>(g));
    if (gain != 1.0f)
        for (int c = 0; c < n; ++c)
            scale(outputs[c], frames, gain);
}

void CMarlintAmp::runChunks(float** inputs, float** outputs, int frames, float** auxiliaryInputs,
                            int auxiliaryCount, bool duplicateInput, bool sumOutput, int meterBase) {
    const auto updateMeters = [this] {
        // The block path runs at meter base 0: meter k shows meter parameter k.
        for (const MeterLink& link : meterLinks)
            link.cell->update(link.source->value());
    };
    // A block within one control block (after the update it may owe) is one chunk: the caller's lists serve
    // as they are, and nothing is copied or advanced.
    const bool isUpdateDue = controlPosition == blockSize;
    // With blockSize 256 and controlPosition 200, 56 frames still fit and leave the position at
    // 256, so the next block begins with an update; 57 frames take the loop below. A block of 0
    // frames runs neither path and leaves an owed update waiting.
    if (frames > 0 && frames <= (isUpdateDue ? blockSize : blockSize - controlPosition)) {
        if (isUpdateDue) {
            controlTick(isResetUpdateDue, auxiliaryCount, meterBase, noteFrequency, noteVelocity, noteGate, 1);
            controlPosition = 0;
            isResetUpdateDue = false;
            updateMeters();
        }
        process(inputs, outputs, frames, duplicateInput, sumOutput, auxiliaryInputs, auxiliaryCount);
        controlPosition += frames;
        updateMeters();
        return;
    }

    const int inputListSize = duplicateInput ? 1 : std::min(inputCount, kMaxChannels);
    const int outputListSize = std::min(outputCount, kMaxChannels);
    std::array<float*, kMaxChannels> in{};
    std::array<float*, kMaxChannels> out{};
    std::array<float*, kMaxChannels> aux{};
    // An adapted mono model reads its input from the outputs, of which there may be fewer than inputs.
    const int readable = inputs == outputs ? outputListSize : inputListSize;
    for (int c = 0; c < readable; ++c)
        in[static_cast<std::size_t>(c)] = inputs[c];
    for (int c = 0; c < outputListSize; ++c)
        out[static_cast<std::size_t>(c)] = outputs[c];
    for (int c = 0; c < auxiliaryCount; ++c)
        aux[static_cast<std::size_t>(c)] = auxiliaryInputs[c];

    int remaining = frames;
    while (remaining > 0) {
        // Measured before the update resets the position, so at a border the chunk is 0: that pass
        // only updates, and the following one processes. From position 200 with blockSize 256, 57
        // frames run as chunks of 56, 0 and 1.
        const int chunk = std::min(blockSize - controlPosition, remaining);
        if (controlPosition == blockSize) {
            controlTick(isResetUpdateDue, auxiliaryCount, meterBase, noteFrequency, noteVelocity, noteGate, 1);
            controlPosition = 0;
            isResetUpdateDue = false;
        }
        if (chunk > 0)
            process(in.data(), out.data(), chunk, duplicateInput, sumOutput, aux.data(), auxiliaryCount);
        for (int c = 0; c < readable; ++c)
            in[static_cast<std::size_t>(c)] += chunk;
        for (int c = 0; c < outputListSize; ++c)
            out[static_cast<std::size_t>(c)] += chunk;
        for (int c = 0; c < auxiliaryCount; ++c)
            aux[static_cast<std::size_t>(c)] += chunk;
        controlPosition += chunk;
        remaining -= chunk;
        updateMeters();
    }
}

} // namespace Zh::VARN96::DSP
