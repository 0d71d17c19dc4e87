/*
 * Filters blocks of float samples through a cascade of second-order sections and blends the result
 * with the dry input. Coefficients and wet shares arrive as run-length lists: beginBlock() fixes
 * the buffers, runs are then committed or appended, and process() fills any gap in the lists, runs
 * the sections one after another over the output buffer, mixes and clears the lists for the next
 * pass of the same block. Each section keeps its history between blocks, and this history is
 * converted when the cascade changes between direct and state-variable form. Two processors can be
 * linked: in mode 1 one set of runs drives both, in mode 2 each brings its own.
 */
#include "dravenlit/dsp/BiquadProcessor.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A direct-form record is b0, b1, b2, a1, a2 with a0 scaled to 1 and the feedback terms
// subtracted; the state-variable record has its own five values in the same space, so both forms
// share one stride.
constexpr std::int32_t kRecordSize = 5;
// Slots 0 and 1 hold the last two inputs x1, x2 in both forms. Slots 2 and 3 hold the outputs y1,
// y2 in direct form and the integrators s1, s2 in state-variable form, so a change of form
// rewrites only these two.
constexpr std::int32_t kStateSize = 4;

/** A record that passes its input unchanged: b0 = 1 in direct form, a flat section (g = 0, mHP = 1) in
    state-variable form. */
constexpr double kIdentityDirect[kRecordSize] = {1.0, 0.0, 0.0, 0.0, 0.0};
constexpr double kIdentityStateVariable[kRecordSize] = {0.0, 0.0, 0.0, 0.0, 1.0};

bool allFinite(const double* values, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

/** (g, g + k, mLP, mBP, mHP) of a direct-form record; all zero when the poles leave no such form. */
void stateVariableFromDirect(const double* d, double* s) {
    // The denominator at z = -1 (d1) and at z = 1 (d2). In terms of g these are 4 / a0 and 4 g² /
    // a0, which is why g is the root of their ratio.
    const double d1 = 1.0 - d[3] + d[4];
    const double d2 = 1.0 + d[3] + d[4];
    std::fill(s, s + kRecordSize, 0.0);
    // Written as a negated comparison so that NaN also ends here with the all-zero record; g = 0
    // is what callers test for.
    if (!(d1 * d2 > 0.0)) return;
    const double root = std::sqrt(d1 * d2);
    const double g = std::sqrt(d2 / d1);
    const double k = 2.0 * (1.0 - d[4]) / root;
    // The identity {1, 0, 0, 0, 0} gives d1 = d2 = 1, hence g = 1, k = 2 and the record {1, 3, 1,
    // 2, 1}: numerator and denominator are both s² + 2s + 1.
    s[0] = g;
    s[1] = g + k;
    s[2] = (d[0] + d[1] + d[2]) / d2;
    s[3] = 2.0 * (d[0] - d[2]) / root;
    s[4] = (d[0] - d[1] + d[2]) / d1;
    if (!allFinite(s, kRecordSize)) std::fill(s, s + kRecordSize, 0.0);
}

/** The bilinear image of (mLP + mBP s + mHP s²) / (s² + k s + 1) with s = (1/g)(z - 1)/(z + 1); false when
    the record has no finite direct form. */
bool directFromStateVariable(const double* s, double* d) {
    const double g = s[0];
    const double k = s[1] - s[0];
    // Every coefficient is divided by a0 to make the leading one 1. The flat record {0, 0, 0, 0,
    // 1} has a0 = 1 and becomes {1, -2, 1, -2, 1}, whose zeros cancel its poles.
    const double a0 = 1.0 + k * g + g * g;
    if (!(std::fabs(a0) > 0.0)) return false;
    d[0] = (s[2] * g * g + s[3] * g + s[4]) / a0;
    d[1] = (2.0 * s[2] * g * g - 2.0 * s[4]) / a0;
    d[2] = (s[2] * g * g - s[3] * g + s[4]) / a0;
    d[3] = (2.0 * g * g - 2.0) / a0;
    d[4] = (1.0 - k * g + g * g) / a0;
    return allFinite(d, kRecordSize);
}

/** One sample of the state-variable section without input: answers the output and advances s1, s2. */
double stateVariableFreeStep(const double* r, double& s1, double& s2) {
    const double g = r[0];
    const double gk = r[1];
    // The high-pass output depends on itself through both integrators; dividing by 1 + g (g + k)
    // solves that loop in closed form, here with the input term left out because it is zero.
    const double hp = (-gk * s1 - s2) / (1.0 + g * gk);
    const double bp = g * hp + s1;
    const double lp = g * bp + s2;
    // Trapezoidal integrators: each state moves on by twice g times its input, of which the first
    // half is already contained in bp and lp.
    s1 = bp + g * hp;
    s2 = lp + g * bp;
    return r[2] * lp + r[3] * bp + r[4] * hp;
}

/** The next two outputs of the state-variable section for silent input. */
void stateVariableFreeResponse(const double* r, double s1, double s2, double& z0, double& z1) {
    z0 = stateVariableFreeStep(r, s1, s2);
    z1 = stateVariableFreeStep(r, s1, s2);
}

// Both conversions match the response to silence over the next two samples: for a second-order section
// that fixes the whole continuation, while the response to the coming input is the same transfer function
// in either structure.
void convertDirectToStateVariable(const double* record, double* state) {
    const double x1 = state[0], x2 = state[1], y1 = state[2], y2 = state[3];
    // The direct-form difference equation with x = 0 for the next two samples; z1 already uses z0
    // as its previous output.
    const double z0 = record[1] * x1 + record[2] * x2 - record[3] * y1 - record[4] * y2;
    const double z1 = record[2] * x1 - record[3] * z0 - record[4] * y1;
    double r[kRecordSize];
    stateVariableFromDirect(record, r);
    // Cleared before the early returns, so a record without a usable state-variable form starts
    // from silence rather than reading old outputs as integrator values.
    state[2] = 0.0;
    state[3] = 0.0;
    if (r[0] == 0.0) return;
    double m00 = 0.0, m10 = 0.0, m01 = 0.0, m11 = 0.0;
    // The response is linear in the state, so the responses to (1, 0) and (0, 1) are the columns
    // of a 2x2 matrix that takes (s1, s2) to (z0, z1).
    stateVariableFreeResponse(r, 1.0, 0.0, m00, m10);
    stateVariableFreeResponse(r, 0.0, 1.0, m01, m11);
    const double det = m00 * m11 - m01 * m10;
    const double scale = std::max({std::fabs(m00), std::fabs(m01), std::fabs(m10), std::fabs(m11)});
    // The determinant grows with the square of the entries, so the limit is scaled the same way
    // and the test does not depend on signal or coefficient size. An all-zero matrix fails it too.
    if (!(std::fabs(det) > 1e-12 * scale * scale)) return;
    // Cramer's rule for the state whose silent response is exactly z0, z1.
    const double s1 = (z0 * m11 - m01 * z1) / det;
    const double s2 = (m00 * z1 - m10 * z0) / det;
    if (std::isfinite(s1) && std::isfinite(s2)) {
        state[2] = s1;
        state[3] = s2;
    }
}

// The way back: takes z0, z1 from the integrators and solves the direct-form equations for the y1,
// y2 that would produce them, x1 and x2 being known.
void convertStateVariableToDirect(const double* record, double* state) {
    const double x1 = state[0], x2 = state[1];
    double z0 = 0.0, z1 = 0.0;
    stateVariableFreeResponse(record, state[2], state[3], z0, z1);
    double d[kRecordSize];
    double y1 = 0.0, y2 = 0.0;
    if (directFromStateVariable(record, d)) {
        constexpr double kTiny = 1e-12;
        if (std::fabs(d[4]) > kTiny) {
            // The z1 equation contains y1 but not y2, so it is solved first and its result goes
            // into the z0 equation. Both steps divide by a2.
            y1 = (d[2] * x1 - d[3] * z0 - z1) / d[4];
            y2 = (d[1] * x1 + d[2] * x2 - d[3] * y1 - z0) / d[4];
        } else if (std::fabs(d[3]) > kTiny) {
            // Without a2 the output y2 no longer has any influence and can stay 0; y1 then follows
            // from the z0 equation alone. If a1 vanishes as well, past outputs do not matter and
            // both stay 0.
            y1 = (d[1] * x1 + d[2] * x2 - z0) / d[3];
        }
        if (!std::isfinite(y1) || !std::isfinite(y2)) y1 = y2 = 0.0;
    }
    state[2] = y1;
    state[3] = y2;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

// One record more than runs: the record of a run being written never overwrites a committed one.
template <class T>
BiquadRunList<T>::BiquadRunList(std::int32_t maxRuns, std::int32_t maxStride)
    : ownLengths(new std::int32_t[static_cast<std::size_t>(std::max(maxRuns, 1))]()),
      ownRecords(new T[static_cast<std::size_t>(std::max(maxRuns, 1) + 1) *
                       static_cast<std::size_t>(std::max(maxStride, 1))]()),
      lengthData(ownLengths.get()), recordData(ownRecords.get()), capacity(std::max(maxRuns, 1)),
      maxWidth(std::max(maxStride, 1)) {}

// Makes a view: it points at the arrays of the source and owns nothing, so the source must outlive
// it. Run and sample counts are not taken over, only the arrays, their limits and the current
// stride.
template <class T>
BiquadRunList<T>::BiquadRunList(BiquadRunList& source)
    : lengthData(source.lengthData), recordData(source.recordData), capacity(source.capacity),
      maxWidth(source.maxWidth), width(source.width) {}

// Copies the counts as well. A source that owns its arrays is copied deeply; a source that is
// itself a view yields another view of the same arrays.
template <class T>
BiquadRunList<T>::BiquadRunList(const BiquadRunList& source, Duplicate)
    : lengthData(source.lengthData), recordData(source.recordData), capacity(source.capacity),
      maxWidth(source.maxWidth), width(source.width), runs(source.runs), total(source.total) {
    if (!source.ownLengths) return;
    const auto lengthCount = static_cast<std::size_t>(capacity);
    // Includes the spare record behind the last run, so a record written there but not yet
    // committed is copied too.
    const auto recordCount = static_cast<std::size_t>(capacity + 1) * static_cast<std::size_t>(maxWidth);
    ownLengths.reset(new std::int32_t[lengthCount]);
    ownRecords.reset(new T[recordCount]);
    std::copy(source.lengthData, source.lengthData + lengthCount, ownLengths.get());
    std::copy(source.recordData, source.recordData + recordCount, ownRecords.get());
    lengthData = ownLengths.get();
    recordData = ownRecords.get();
}

// Turns the record already written behind the last run into a run of count samples. When the list
// is full, the samples join the last run and the new record is dropped: with capacity 2 and
// lengths 16, 16, a commit of 8 gives 16, 24.
template <class T> void BiquadRunList<T>::commit(std::int32_t count) {
    if (count <= 0) return;
    total += count;
    if (runs == capacity) {
        lengthData[runs - 1] += count;
        return;
    }
    lengthData[runs] = count;
    ++runs;
}

// Adds a run from a caller's record. A record equal to the last one only lengthens that run, so
// steady settings stay a single run; a full list also lengthens its last run, whatever the record,
// so that no samples are lost.
template <class T> void BiquadRunList<T>::append(std::int32_t count, const T* record) {
    if (count <= 0) return;
    if (runs > 0) {
        const T* last = recordData + (runs - 1) * width;
        if (runs == capacity || std::equal(record, record + width, last)) {
            lengthData[runs - 1] += count;
            total += count;
            return;
        }
    }
    std::copy(record, record + width, recordData + runs * width);
    lengthData[runs] = count;
    ++runs;
    total += count;
}

// Empties the list but keeps its last record in slot 0. canRepeatPass() reads records()[0] of an
// empty list and relies on this.
template <class T> void BiquadRunList<T>::clear() {
    if (runs > 1) std::copy(recordData + (runs - 1) * width, recordData + runs * width, recordData);
    runs = 0;
    total = 0;
}

// Records are not moved, so the stride may change only while the list holds no runs; otherwise
// later records would be read from wrong offsets.
template <class T> void BiquadRunList<T>::setStride(std::int32_t newStride) {
    width = std::clamp(newStride, 1, maxWidth);
}

// The members are defined in this source file, so the element types in use have to be instantiated
// here: double for coefficients, float for wet shares.
template class BiquadRunList<double>;
template class BiquadRunList<float>;

// ---------------------------------------------------------------------------------------------------------

BiquadProcessor::BiquadProcessor(wave::Environment& env, std::int32_t maxSections, std::int32_t granularity)
    : environment(env),
      coefficientRuns(env.maxBlockSize() / std::max(granularity, 1), kRecordSize * std::max(maxSections, 1)),
      mixRuns(env.maxBlockSize() / std::max(granularity, 1), 1), sectionCapacity(std::max(maxSections, 1)),
      state(nullptr) {
    // Sized for the full section capacity once, so that setSectionCount() never has to allocate.
    state.resize(kStateSize * sectionCapacity);
    coefficientRuns.setStride(kRecordSize);
    makeIdentityRecords();
}

// Shares the run arrays of the source, which must therefore outlive this processor, while the
// filter state is separate. This suits mode 1, where one set of runs serves both channels.
BiquadProcessor::BiquadProcessor(wave::Environment& env, BiquadProcessor& source)
    : environment(env), coefficientRuns(source.coefficientRuns), mixRuns(source.mixRuns),
      sectionCapacity(source.sectionCapacity), state(nullptr) {
    state.resize(kStateSize * sectionCapacity);
    coefficientRuns.setStride(kRecordSize);
    makeIdentityRecords();
}

// Takes over settings, fade position, runs and filter history, so the copy can continue the
// signal. The link to a partner and the buffers of the current block are not copied.
BiquadProcessor::BiquadProcessor(const BiquadProcessor& source)
    : resetMode(nullptr, source.resetMode.get()), environment(source.environment),
      coefficientRuns(source.coefficientRuns, BiquadRunList<double>::Duplicate{}), target(source.target),
      fadeRemaining(source.fadeRemaining), step(source.step), level(source.level),
      stateVariable(source.stateVariable), enabled(source.enabled), pendingReset(source.pendingReset),
      mixRuns(source.mixRuns, BiquadRunList<float>::Duplicate{}), sections(source.sections),
      sectionCapacity(source.sectionCapacity), lastTime(source.lastTime), state(nullptr) {
    state.resize(kStateSize * sectionCapacity);
    std::copy(source.state.data(), source.state.data() + kStateSize * sectionCapacity, state.data());
    makeIdentityRecords();
}

// For a caller that has written its coefficients straight into the next record. Both lists must
// cover the same samples, so the wet share is appended along with it.
void BiquadProcessor::commitRun(std::int32_t count) {
    constexpr float kFullyWet = 1.0f;
    coefficientRuns.commit(count);
    mixRuns.append(count, &kFullyWet);
}

// One identity record per possible section, laid end to end, so that completeRuns() can append
// them as a whole cascade record at whatever section count is set.
void BiquadProcessor::makeIdentityRecords() {
    const auto size = static_cast<std::size_t>(kRecordSize * sectionCapacity);
    identityDirect = std::make_unique<double[]>(size);
    identityStateVariable = std::make_unique<double[]>(size);
    for (std::int32_t i = 0; i < sectionCapacity; ++i) {
        std::copy(kIdentityDirect, kIdentityDirect + kRecordSize, identityDirect.get() + kRecordSize * i);
        std::copy(kIdentityStateVariable, kIdentityStateVariable + kRecordSize,
                  identityStateVariable.get() + kRecordSize * i);
    }
}

// Changes the record stride and so must not be called between adding runs and the pass that uses
// them.
void BiquadProcessor::setSectionCount(std::int32_t count) {
    sections = std::clamp(count, 1, sectionCapacity);
    coefficientRuns.setStride(kRecordSize * sections);
}

// The two lists merge independently: two segments of 32 samples with equal coefficients but shares
// 1 and 0.5 become one coefficient run of 64 and two mix runs of 32.
void BiquadProcessor::appendSegment(std::int32_t count, const double* coefficients, float mixShare) {
    coefficientRuns.append(count, coefficients);
    mixRuns.append(count, &mixShare);
}

void BiquadProcessor::advanceFade(std::int64_t samples) {
    if (fadeRemaining <= 0 || samples <= 0) return;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(samples, fadeRemaining));
    fadeRemaining -= n;
    // The last step lands exactly on the target, without the rounding error of the multiplication.
    // From level 0 with step 0.01 and 100 samples left, an advance of 30 gives level 0.3 with 70
    // left.
    level = fadeRemaining == 0 ? target : level + step * static_cast<float>(n);
}

void BiquadProcessor::beginBlock(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out,
                                 std::int32_t count) {
    const std::int64_t now = environment.sampleTime();
    // Samples between the end of the previous block and now still count towards the fade; mix()
    // accounts for those that are processed. If no block or fade start lies after the last
    // environment reset, the fade is finished at once.
    advanceFade(lastTime > environment.lastResetTime() ? now - lastTime : std::int64_t{fadeRemaining});
    // The expected start of the next block: one that follows directly finds a gap of zero.
    lastTime = now + count;
    input = &in;
    buffer = &out;
    // Null means that no pass has yet decided whether this block is answered from the input or
    // from the buffer.
    output = nullptr;
    blockCount = std::clamp(count, 0, std::min(in.count(), out.count()));
    position = 0;
    coefficientRuns.setStride(kRecordSize * sections);
}

void BiquadProcessor::startFade(bool on) {
    target = on ? 1.0f : 0.0f;
    const std::int32_t length =
        static_cast<std::int32_t>(kEnableFadeSeconds * static_cast<double>(environment.sampleRate()));
    // At a reset there is no earlier sound to fade from, and at the target there is nothing to
    // fade, so the level is simply set.
    if (environment.sampleTime() == environment.lastResetTime() || level == target) {
        level = target;
        fadeRemaining = 0;
        step = 0.0f;
        return;
    }
    // At least one sample: a rate too low for a whole fade sample still fades instead of dividing by zero.
    fadeRemaining = std::max(length, 1);
    // The fade starts now: time that passed before, while the processor did not run, is not part of it.
    lastTime = environment.sampleTime();
    // Starts from the current level, so a switch in mid-fade does not jump. The duration stays the
    // same whatever the distance: from 0.3 to 0 over 300 samples the step is -0.001.
    step = (target - level) / static_cast<float>(fadeRemaining);
}

void BiquadProcessor::setEnabled(bool on) {
    if (on == enabled) return;
    enabled = on;
    startFade(on);
    // In mode 1 both channels are mixed with one ramp, so the partner's fade has to start together
    // with this one. In mode 2 each processor keeps its own switch.
    if (mode == 1 && partner != nullptr) {
        partner->enabled = on;
        partner->startFade(on);
    }
}

void BiquadProcessor::reset() {
    level = target;
    fadeRemaining = 0;
    // Only marks the reset; the section states are cleared by the next process() call that
    // filters.
    pendingReset = kHardReset;
    if (mode == 2 && partner != nullptr) {
        partner->level = partner->target;
        partner->fadeRemaining = 0;
        partner->pendingReset = kHardReset;
    }
}

void BiquadProcessor::link(BiquadProcessor* other, std::int32_t newMode) {
    // Unlinking clears both ends, so neither processor is left pointing at the other.
    if (other == nullptr || newMode == 0) {
        if (partner != nullptr) {
            partner->partner = nullptr;
            partner->mode = 0;
        }
        partner = nullptr;
        mode = 0;
        return;
    }
    partner = other;
    mode = newMode;
    other->partner = this;
    other->mode = newMode;
}

// Expects the coefficients in the form that is being left, one record per section, since the old
// record is what gives the stored history its meaning. With a reset pending nothing is converted,
// because that history will be discarded.
void BiquadProcessor::setStructure(bool isStateVariableForm, const double* coefficients) {
    if (isStateVariableForm == stateVariable) return;
    const auto convert = [&](BiquadProcessor& p) {
        if (p.pendingReset != kNoReset || coefficients == nullptr) return;
        for (std::int32_t i = 0; i < p.sections; ++i) {
            double* s = p.state.data() + kStateSize * i;
            const double* record = coefficients + kRecordSize * i;
            if (isStateVariableForm)
                convertDirectToStateVariable(record, s);
            else
                convertStateVariableToDirect(record, s);
        }
    };
    convert(*this);
    stateVariable = isStateVariableForm;
    if (mode == 1 && partner != nullptr && partner->stateVariable != isStateVariableForm) {
        // In mode 1 the same records drive both channels, so the partner's history is converted
        // with this processor's section count.
        partner->sections = sections;
        convert(*partner);
        partner->stateVariable = isStateVariableForm;
    }
}

// A pass is dry when the level rests at 0 or when a single mix run of share 0 covers it. In mode 2
// both channels must be dry, as they are processed together.
bool BiquadProcessor::isBypassedPass() const {
    const auto off = [](const BiquadProcessor& p) {
        return (p.level == 0.0f && p.fadeRemaining == 0) ||
               (p.mixRuns.runCount() == 1 && p.mixRuns.records()[0] == 0.0f);
    };
    if (mode == 2 && partner != nullptr) return off(*this) && off(*partner);
    return off(*this);
}

// Filling all four slots with the first input pretends that this value had been present forever.
// For a section with unity gain at DC that is the steady state, so it starts without a transient.
// Integrator states have a different meaning and start at zero.
void BiquadProcessor::resetSection(std::int32_t section, double firstInput) {
    double* s = state.data() + kStateSize * section;
    const bool toInput =
        pendingReset == kSoftReset && resetMode.get() == ResetToFirstSample && !stateVariable;
    std::fill(s, s + kStateSize, toInput ? firstInput : 0.0);
}

// Earlier passes of this block may have been answered by pointing output at the input. Before the
// first filtered pass those samples have to be copied, since the buffer then stands for the whole
// block: after 64 dry samples, 0 to 63 are copied.
void BiquadProcessor::copyDryPrefix() {
    if (output == input && position > 0) std::copy(input->data(), input->data() + position, buffer->data());
}

void BiquadProcessor::runSection(std::int32_t section, std::int32_t count) {
    const std::int32_t* lengths = coefficientRuns.lengths();
    // Records hold all sections side by side. With three sections, section 2 starts at offset 10
    // and the kernel steps 15 values from run to run.
    const double* records = coefficientRuns.records() + kRecordSize * section;
    const std::int32_t stride = coefficientRuns.stride();
    // The first section reads the input; the later ones work in place on what the section before
    // left in the buffer.
    const float* source = (section == 0 ? input->data() : buffer->data()) + position;
    float* target0 = buffer->data() + position;
    double* s0 = state.data() + kStateSize * section;
    // Mode 1 passes this processor's lengths and records for both channels; only the samples and
    // the states come from the partner.
    if (mode == 1 && partner != nullptr) {
        BiquadProcessor& p = *partner;
        const float* in[2] = {source, (section == 0 ? p.input->data() : p.buffer->data()) + position};
        float* const out[2] = {target0, p.buffer->data() + position};
        double* const states[2] = {s0, p.state.data() + kStateSize * section};
        if (stateVariable)
            wave::processStateVariableSegmentsPair(in, out, count, lengths, records, stride, states);
        else
            wave::processBiquadSegmentsPair(in, out, count, lengths, records, stride, states);
        return;
    }
    if (mode == 2 && partner != nullptr) {
        BiquadProcessor& p = *partner;
        const bool mine = section < sections;
        const bool theirs = section < p.sections;
        // The joint kernel needs this section on both sides and direct form on both sides; it
        // takes separate run lists, so the run boundaries may differ.
        if (mine && theirs && !stateVariable && !p.stateVariable) {
            const float* in[2] = {source, (section == 0 ? p.input->data() : p.buffer->data()) + position};
            float* const out[2] = {target0, p.buffer->data() + position};
            double* const states[2] = {s0, p.state.data() + kStateSize * section};
            const std::int32_t* const runLengths[2] = {lengths, p.coefficientRuns.lengths()};
            const double* const recordLists[2] = {records,
                                                  p.coefficientRuns.records() + kRecordSize * section};
            const std::int32_t strides[2] = {stride, p.coefficientRuns.stride()};
            wave::processBiquadSegmentsStereo(in, out, count, runLengths, recordLists, strides, states);
            return;
        }
        // Cascades of different length or structure: each channel on its own.
        if (theirs) {
            p.position = position;
            p.runSectionAlone(section, count);
        }
        if (!mine) return;
    }
    runSectionAlone(section, count);
}

// Touches only this processor's runs, buffers and state, which is why runSection() can also call
// it on the partner in mode 2.
void BiquadProcessor::runSectionAlone(std::int32_t section, std::int32_t count) {
    const std::int32_t* lengths = coefficientRuns.lengths();
    const double* records = coefficientRuns.records() + kRecordSize * section;
    const std::int32_t stride = coefficientRuns.stride();
    const float* source = (section == 0 ? input->data() : buffer->data()) + position;
    float* target0 = buffer->data() + position;
    double* s = state.data() + kStateSize * section;
    if (stateVariable)
        wave::processStateVariableSegments(source, target0, count, lengths, records, stride, s);
    else
        wave::processBiquadSegments(source, target0, count, lengths, records, stride, s);
}

namespace {

/** out = dry + (wet - dry) x lambda over the runs, lambda = mix x level, the level moving along the fade. */
void mixChannel(const float* dry, float* out, std::int32_t count, const BiquadRunList<float>& mixes,
                float& level, std::int32_t& fadeRemaining, float step, float target) {
    std::int32_t done = 0;
    for (std::int32_t r = 0; r < mixes.runCount() && done < count; ++r) {
        const float m = mixes.records()[r];
        // Clamped to the samples still to do, so run lengths that add up to more than count cannot
        // write past the pass.
        const std::int32_t end = done + std::clamp(mixes.lengths()[r], 0, count - done);
        if (fadeRemaining > 0) {
            // A fade may end inside a run: with 8 samples in the run and 3 left in the fade, three
            // are ramped here and the other five use the final level below.
            const std::int32_t n = std::min(end - done, fadeRemaining);
            float lambda = m * level;
            const float increment = m * step;
            for (std::int32_t i = done; i < done + n; ++i) {
                out[i] = dry[i] + (out[i] - dry[i]) * lambda;
                lambda += increment;
            }
            done += n;
            fadeRemaining -= n;
            // Computed from step and not from lambda, which also contains the share of this run.
            level = fadeRemaining == 0 ? target : level + step * static_cast<float>(n);
        }
        const float lambda = m * level;
        for (std::int32_t i = done; i < end; ++i)
            out[i] = dry[i] + (out[i] - dry[i]) * lambda;
        done = end;
    }
}

} // namespace

void BiquadProcessor::mix(std::int32_t count) {
    const bool plain = mixRuns.runCount() == 1 && mixRuns.records()[0] == 1.0f && isFullyOn();
    if (plain) return;
    // mixChannel() moves the level and the fade counter forward. In mode 1 the partner must go
    // through the same ramp again from its start, hence the copies.
    const float startLevel = level;
    const std::int32_t startFade = fadeRemaining;
    mixChannel(input->data() + position, buffer->data() + position, count, mixRuns, level, fadeRemaining,
               step, target);
    if (partner == nullptr) return;
    if (mode == 1) {
        float partnerLevel = startLevel;
        std::int32_t partnerFade = startFade;
        mixChannel(partner->input->data() + position, partner->buffer->data() + position, count, mixRuns,
                   partnerLevel, partnerFade, step, target);
        partner->level = level;
        partner->fadeRemaining = fadeRemaining;
    } else if (mode == 2) {
        BiquadProcessor& p = *partner;
        if (!(p.mixRuns.runCount() == 1 && p.mixRuns.records()[0] == 1.0f && p.isFullyOn()))
            mixChannel(p.input->data() + position, p.buffer->data() + position, count, p.mixRuns, p.level,
                       p.fadeRemaining, p.step, p.target);
    }
}

// Must come last in a pass: it moves the position and empties the lists which the sections and
// mix() still read. The run count is kept for canRepeatPass(), which can no longer see it
// afterwards.
void BiquadProcessor::endPass(std::int32_t count) {
    runsOfLastPass = coefficientRuns.runCount();
    position += count;
    coefficientRuns.clear();
    mixRuns.clear();
    if (partner != nullptr && mode != 0) {
        partner->position = position;
        partner->coefficientRuns.clear();
        partner->mixRuns.clear();
    }
}

void BiquadProcessor::completeRuns(std::int32_t count) {
    // A subclass that covered fewer samples than the pass leaves the rest to its last record (or to a
    // pass-through cascade): the kernels never read run lengths or records that were not written.
    const std::int32_t missing = count - coefficientRuns.totalSamples();
    // With 40 of 64 samples covered, the missing 24 repeat the last record and so merge into its
    // run.
    if (missing > 0) {
        if (coefficientRuns.runCount() > 0)
            coefficientRuns.append(missing, coefficientRuns.lastRecord());
        else
            coefficientRuns.append(missing,
                                   stateVariable ? identityStateVariable.get() : identityDirect.get());
    }
    const std::int32_t missingMix = count - mixRuns.totalSamples();
    if (missingMix > 0) {
        const float share = mixRuns.runCount() > 0 ? *mixRuns.lastRecord() : 1.0f;
        mixRuns.append(missingMix, &share);
    }
}

// True when one coefficient record applies unchanged to the whole block: a single run, fully wet,
// direct form, no fade and no reset pending. It completes the run lists first, so they may grow
// even when the answer is false.
bool BiquadProcessor::isPlainPass(std::int32_t count) {
    if (input == nullptr || buffer == nullptr || position != 0 || count <= 0 || count != blockCount)
        return false;
    if (mode == 2 || (mode == 1 && (partner == nullptr || partner->input == nullptr))) return false;
    completeRuns(count);
    const auto plain = [](const BiquadProcessor& p) {
        return !p.stateVariable && p.pendingReset == kNoReset && p.isFullyOn();
    };
    if (!plain(*this) || coefficientRuns.runCount() != 1 || mixRuns.runCount() != 1 ||
        mixRuns.records()[0] != 1.0f)
        return false;
    return mode == 0 || plain(*partner);
}

// A repeat needs a block that starts exactly where the last one ended and no newly added runs. The
// owner of the records must also have ended its last pass with a single, fully wet run, whose
// record clear() has left in slot 0.
bool BiquadProcessor::canRepeatPass(bool isRecordOwner) const {
    if (stateVariable || pendingReset != kNoReset || !isFullyOn() || mode == 2 || output == nullptr ||
        lastTime != environment.sampleTime() || coefficientRuns.runCount() != 0 || mixRuns.runCount() != 0)
        return false;
    return !isRecordOwner || (runsOfLastPass == 1 && mixRuns.records()[0] == 1.0f);
}

void BiquadProcessor::repeatPass(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out,
                                 std::int32_t count) {
    // The count is limited to the blocks, but the end time uses the requested count, just as
    // beginBlock() sets lastTime.
    repeatFittingPass(in, out, std::clamp(count, 0, std::min(in.count(), out.count())),
                      environment.sampleTime() + count);
}

// Does the bookkeeping of a filtered pass without running a section or mixing; the samples in the
// buffer have to come from the caller.
void BiquadProcessor::deferPass(std::int32_t count) {
    output = buffer;
    if (mode == 1 && partner != nullptr) partner->output = partner->buffer;
    endPass(count);
}

void BiquadProcessor::process(std::int32_t count) {
    if (input == nullptr || buffer == nullptr) return;
    // A block may be processed in several passes; each is limited to what is left of it.
    count = std::clamp(count, 0, blockCount - position);
    if (count == 0) return;
    BiquadProcessor* const other = mode != 0 ? partner : nullptr;
    completeRuns(count);
    if (mode == 2 && other != nullptr) other->completeRuns(count);

    if (isBypassedPass()) {
        const auto passOn = [count](BiquadProcessor& p) {
            // The sections do not run during a dry pass, so their history no longer fits the
            // signal when filtering resumes.
            p.requestSoftReset();
            // If an earlier pass of this block already wrote to the buffer, the dry samples must
            // go there too. Otherwise output can simply point at the input, without a copy.
            if (p.output == p.buffer)
                std::copy(p.input->data() + p.position, p.input->data() + p.position + count,
                          p.buffer->data() + p.position);
            else
                p.output = p.input;
        };
        passOn(*this);
        if (other != nullptr && other->input != nullptr) {
            other->position = position;
            passOn(*other);
        }
        endPass(count);
        return;
    }

    // Has to run before output is changed, because it recognises earlier dry passes by output
    // still being the input.
    copyDryPrefix();
    output = buffer;
    if (other != nullptr) {
        other->position = position;
        other->copyDryPrefix();
        other->output = other->buffer;
    }
    // In mode 2 the loop covers the longer cascade; runSection() leaves out the channel that has
    // no such section.
    const std::int32_t cascade =
        mode == 2 && other != nullptr ? std::max(sections, other->sections) : sections;
    for (std::int32_t i = 0; i < cascade; ++i) {
        if (i < sections && pendingReset != kNoReset) resetSection(i, input->data()[position]);
        if (other != nullptr && other->pendingReset != kNoReset && (mode == 1 || i < other->sections))
            other->resetSection(i, other->input->data()[position]);
        runSection(i, count);
    }
    // Cleared only after the loop, since every section tests the flag and resetSection() also
    // reads which kind of reset was asked for.
    pendingReset = kNoReset;
    if (other != nullptr) other->pendingReset = kNoReset;
    mix(count);
    endPass(count);
}
