#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/BasicBlock.h"

#include <cstdint>
#include <memory>

namespace wave {

class Environment;

/* The cascade kernels of the biquad node. Runs: lengths[r] samples use the five doubles at records + r *
   stride; the lengths sum to count. Computed in double one sample at a time; any alignment; count samples
   read and written (nothing past them); out may be in. States are (x[-1], x[-2], y[-1], y[-2]) for the direct
   form and (x[-1], x[-2], s1, s2) for the state-variable form. The unqualified names are the vector forms
   (two channels in the two lanes of an SSE2 register); `wave::scalar` holds the plain reference loops. */
inline namespace sse {
/** Direct form I, record (b0, b1, b2, a1, a2). */
void processBiquadSegments(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                           const double* records, std::int32_t stride, double* state);
/** Trapezoidal state-variable filter, record (g, g + k, mLP, mBP, mHP). */
void processStateVariableSegments(const float* in, float* out, std::int32_t count,
                                  const std::int32_t* lengths, const double* records, std::int32_t stride,
                                  double* state);
/** Two channels sharing one run list and one record list. */
void processBiquadSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                               const std::int32_t* lengths, const double* records, std::int32_t stride,
                               double* const state[2]);
void processStateVariableSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                                      const std::int32_t* lengths, const double* records, std::int32_t stride,
                                      double* const state[2]);
/** Two channels of the direct form, each with its own run list, records and stride. */
void processBiquadSegmentsStereo(const float* const in[2], float* const out[2], std::int32_t count,
                                 const std::int32_t* const lengths[2], const double* const records[2],
                                 const std::int32_t stride[2], double* const state[2]);
/** A cascade of direct-form-I sections over one block, one record per section for the whole block: the
    stages staggered by a sample (section k at sample n - k) so that their recursions overlap. records[k] and
    state[k] are section k's; up to kMaxCascadeStages sections; out may be in. */
void processBiquadCascade(const float* in, float* out, std::int32_t count, std::int32_t stages,
                          const double* const* records, double* const* state);
/** The cascade over two channels of one record list in one pass: state[c][k] is channel c's section k. */
void processBiquadCascadePair(const float* const in[2], float* const out[2], std::int32_t count,
                              std::int32_t stages, const double* const* records,
                              double* const* const state[2]);
} // namespace sse

/** Sections a cascade takes; a chain of bands fuses no more. */
inline constexpr std::int32_t kMaxCascadeStages = 64;

/** The instruction-set forms of the vector kernels, narrowest first. The unqualified kernels take the widest
    the processor has, or a narrower one named (sse2, avx2 or avx512) by the environment variable
    DRAVENLIT_KERNELS for tests and comparisons; chosen once when the library loads. */
enum class KernelForm : std::int32_t { sse2, avx2, avx512 };

/** The widest form the processor runs. */
KernelForm widestKernelForm();
/** The form the unqualified kernels use. */
KernelForm activeKernelForm();
/** Parses a name of DRAVENLIT_KERNELS; false (form untouched) for anything else. */
bool parseKernelForm(const char* name, KernelForm& form);
const char* kernelFormName(KernelForm form);

/** The kernels of one form, with the signatures and contracts of the unqualified ones. */
struct BiquadKernelSet {
    void (*biquad)(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                   const double* records, std::int32_t stride, double* state);
    void (*stateVariable)(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                          const double* records, std::int32_t stride, double* state);
    void (*biquadPair)(const float* const in[2], float* const out[2], std::int32_t count,
                       const std::int32_t* lengths, const double* records, std::int32_t stride,
                       double* const state[2]);
    void (*stateVariablePair)(const float* const in[2], float* const out[2], std::int32_t count,
                              const std::int32_t* lengths, const double* records, std::int32_t stride,
                              double* const state[2]);
    void (*cascade)(const float* in, float* out, std::int32_t count, std::int32_t stages,
                    const double* const* records, double* const* state);
    void (*biquadStereo)(const float* const in[2], float* const out[2], std::int32_t count,
                         const std::int32_t* const lengths[2], const double* const records[2],
                         const std::int32_t stride[2], double* const state[2]);
    void (*cascadePair)(const float* const in[2], float* const out[2], std::int32_t count,
                        std::int32_t stages, const double* const* records, double* const* const state[2]);
};

/** The set of form, which must not be wider than widestKernelForm(). */
const BiquadKernelSet& biquadKernels(KernelForm form);

namespace scalar {
void processBiquadSegments(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                           const double* records, std::int32_t stride, double* state);
void processStateVariableSegments(const float* in, float* out, std::int32_t count,
                                  const std::int32_t* lengths, const double* records, std::int32_t stride,
                                  double* state);
void processBiquadSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                               const std::int32_t* lengths, const double* records, std::int32_t stride,
                               double* const state[2]);
void processStateVariableSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                                      const std::int32_t* lengths, const double* records, std::int32_t stride,
                                      double* const state[2]);
void processBiquadSegmentsStereo(const float* const in[2], float* const out[2], std::int32_t count,
                                 const std::int32_t* const lengths[2], const double* const records[2],
                                 const std::int32_t stride[2], double* const state[2]);
/** One section after the other, the signal in float between them. */
void processBiquadCascade(const float* in, float* out, std::int32_t count, std::int32_t stages,
                          const double* const* records, double* const* state);
void processBiquadCascadePair(const float* const in[2], float* const out[2], std::int32_t count,
                              std::int32_t stages, const double* const* records,
                              double* const* const state[2]);
} // namespace scalar

} // namespace wave

/** Runs of equal records over one block: run lengths and one record of `stride` values per run. Capacity is
    fixed at construction; a copy of an EQ band shares the arrays of its source (one of the two processes at a
    time). Audio thread only; nothing allocates after construction. */
template <class T> class BiquadRunList {
public:
    /** Throws std::bad_alloc. */
    BiquadRunList(std::int32_t maxRuns, std::int32_t maxStride);
    /** Shares the arrays of source. */
    explicit BiquadRunList(BiquadRunList& source);
    struct Duplicate {};
    /** A copy of source's runs: arrays of its own when source owns its arrays, else source's shared ones.
        Throws std::bad_alloc. */
    BiquadRunList(const BiquadRunList& source, Duplicate);

    /** Merges with the last run when its record is equal element by element; a full list gives the samples
        to the last run. */
    void append(std::int32_t count, const T* record);
    /** Where the record of the next run is written before commit; never one of the committed records. */
    T* nextRecord() { return recordData + runs * width; }
    /** Closes the record at nextRecord as a run of count samples, unlike append without comparing it with
        the last run; a full list gives the samples to the last run and drops the record. */
    void commit(std::int32_t count);
    /** Empties the list; its last record moves to the front. */
    void clear();
    void setStride(std::int32_t newStride);

    std::int32_t runCount() const { return runs; }
    /** Samples covered by the runs appended since the last clear. */
    std::int32_t totalSamples() const { return total; }
    std::int32_t stride() const { return width; }
    const std::int32_t* lengths() const { return lengthData; }
    const T* records() const { return recordData; }
    /** The last appended record (kept at the front after clear). */
    const T* lastRecord() const { return recordData + (runs > 0 ? (runs - 1) * width : 0); }

private:
    std::unique_ptr<std::int32_t[]> ownLengths;
    std::unique_ptr<T[]> ownRecords;
    std::int32_t* lengthData;
    T* recordData;
    std::int32_t capacity;
    std::int32_t maxWidth;
    std::int32_t width = 1;
    std::int32_t runs = 0;
    std::int32_t total = 0;
};

extern template class BiquadRunList<double>;
extern template class BiquadRunList<float>;

/** The engine of a biquad node: a cascade of up to a fixed number of sections run in double precision over
    runs of coefficient records, the dry/wet mix per run and the 20 ms enable fade. A member of its
    `BiquadFilter`; two processors can be linked to run a stereo pair in one two-channel pass. Audio thread
    only; nothing allocates after construction. */
class BiquadProcessor {
public:
    enum ResetMode : std::int32_t { ResetToZero = 0, ResetToFirstSample = 1 };
    /** Pending reset: none, to the `resetMode` state, to zero. */
    static constexpr std::int32_t kNoReset = 0;
    static constexpr std::int32_t kSoftReset = 1;
    static constexpr std::int32_t kHardReset = 2;
    static constexpr double kEnableFadeSeconds = 0.02;

    /** granularity: 1 or 4 samples per coefficient run at the finest. Throws std::bad_alloc. */
    BiquadProcessor(wave::Environment& env, std::int32_t maxSections, std::int32_t granularity);
    /** Shares the run lists of source (which must outlive this processor). */
    BiquadProcessor(wave::Environment& env, BiquadProcessor& source);
    /** A running copy: source's settings, fade and filter state, so that it continues from source's
        history; run lists of its own when source owns its lists, else source's shared ones; no partner.
        Throws std::bad_alloc. */
    BiquadProcessor(const BiquadProcessor& source);
    BiquadProcessor& operator=(const BiquadProcessor&) = delete;

    /** Appends count samples with one record of 5 x sectionCount doubles and one wet share. */
    void appendSegment(std::int32_t count, const double* coefficients, float mix);
    /** The record (5 x sectionCount doubles) that commitRun closes next; written by the caller first. */
    double* nextCoefficients() { return coefficientRuns.nextRecord(); }
    /** Closes the record at nextCoefficients as a run of count samples, fully wet, without comparing it with
        the run before; a full list extends its last run instead. */
    void commitRun(std::int32_t count);
    /** Advances a running fade by the samples that passed since this processor last ran, then takes the
        block: output is the node's own buffer. */
    void beginBlock(const wave::BasicBlock<float>& input, wave::BasicBlock<float>& output,
                    std::int32_t count);
    /** Filters the next count samples of the block over the appended runs (a linked partner too). */
    void process(std::int32_t count);
    void setEnabled(bool on);
    /** Converts the state so that the new structure continues the output; coefficients: the current set in
        the old form, one record per section. */
    void setStructure(bool stateVariable, const double* coefficients);
    void setSectionCount(std::int32_t count);
    /** Both processors point at each other (mode 0 clears both). */
    void link(BiquadProcessor* other, std::int32_t mode);
    /** level := target, no fade, a hard reset pending (the partner too in mode 2). */
    void reset();
    void requestSoftReset() {
        if (pendingReset == kNoReset) pendingReset = kSoftReset;
    }

    /** Whether the pass of count samples is a plain cascade: the whole block, one record per section, fully
        wet and on, direct form, no reset pending, and unlinked or linked with shared runs (the partner as
        well). Closes the runs first. */
    bool isPlainPass(std::int32_t count);
    /** Ends a plain pass without filtering it: the chain's cascade filters it. */
    void deferPass(std::int32_t count);
    /** Whether the pass of the next block may repeat the last plain pass, which ended where this block
        starts: on, direct form, no reset pending, nothing appended since, and (isRecordOwner) the last pass
        one record on its own runs. */
    bool canRepeatPass(bool isRecordOwner) const;
    /** Takes the block as beginBlock and deferPass do, on the last pass's records, which stay. */
    void repeatPass(const wave::BasicBlock<float>& input, wave::BasicBlock<float>& output,
                    std::int32_t count);
    /** repeatPass for a count that fits both blocks, the pass ending at sample time end. */
    void repeatFittingPass(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                           std::int64_t end) {
        lastTime = end;
        input = &in;
        buffer = &out;
        output = &out;
        blockCount = count;
        position = count;
    }
    /** Section i's record of the last pass, until the next block's runs are appended. */
    const double* passRecord(std::int32_t i) const { return coefficientRuns.records() + 5 * i; }
    double* sectionState(std::int32_t i) { return state.data() + 4 * i; }
    const float* blockInput() const { return input->data(); }
    float* blockBuffer() { return buffer->data(); }

    std::int32_t sectionCount() const { return sections; }
    std::int32_t maxSections() const { return sectionCapacity; }
    bool isStateVariable() const { return stateVariable; }
    /** Not fully bypassed: level above 0 or a fade running. */
    bool isActive() const { return level != 0.0f || fadeRemaining > 0; }
    bool isFullyOn() const { return level == 1.0f && fadeRemaining == 0; }
    float currentLevel() const { return level; }
    std::int32_t fadeSamplesLeft() const { return fadeRemaining; }
    std::int32_t resetPending() const { return pendingReset; }
    std::int32_t linkMode() const { return mode; }
    BiquadProcessor* partnerProcessor() const { return partner; }
    const wave::BasicBlock<float>& outputBlock() const { return *output; }
    /** Coefficient runs of the last filtering pass (for diagnostics and tests). */
    std::int32_t lastRunCount() const { return runsOfLastPass; }
    const double* lastCoefficients() const { return coefficientRuns.lastRecord(); }

    Property<ResetMode> resetMode{nullptr, ResetToZero};

private:
    bool isBypassedPass() const;
    void resetSection(std::int32_t section, double firstInput);
    void runSection(std::int32_t section, std::int32_t count);
    void runSectionAlone(std::int32_t section, std::int32_t count);
    void mix(std::int32_t count);
    void advanceFade(std::int64_t samples);
    void startFade(bool on);
    void endPass(std::int32_t count);
    void copyDryPrefix();
    void completeRuns(std::int32_t count);
    void makeIdentityRecords();

    wave::Environment& environment;
    BiquadRunList<double> coefficientRuns;
    float target = 1.0f;
    std::int32_t fadeRemaining = 0;
    float step = 0.0f;
    float level = 1.0f;
    bool stateVariable = false;
    const wave::BasicBlock<float>* input = nullptr;
    wave::BasicBlock<float>* buffer = nullptr;
    std::int32_t position = 0;
    std::int32_t blockCount = 0;
    bool enabled = true;
    std::int32_t pendingReset = kHardReset;
    BiquadRunList<float> mixRuns;
    std::int32_t sections = 1;
    std::int32_t sectionCapacity;
    std::int32_t mode = 0;
    BiquadProcessor* partner = nullptr;
    const wave::BasicBlock<float>* output = nullptr;
    std::int64_t lastTime = 0;
    wave::BasicBlock<double> state;
    std::int32_t runsOfLastPass = 0;
    std::unique_ptr<double[]> identityDirect;
    std::unique_ptr<double[]> identityStateVariable;
};
