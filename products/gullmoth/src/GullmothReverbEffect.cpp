/*
 * Turns stereo input into two filtered, repeating echoes and offers them to a VST 2 host as
 * programs of automatable parameters. Host calls, MIDI controllers, program changes and loaded
 * chunks end in setParameter, which converts a normalized value to a real one and leaves it in
 * atomics that processReplacing loads once a block. Each sample is scaled, optionally shaped,
 * added to the feedback, limited, delayed and filtered; the result is both the wet signal and the
 * next frame's feedback. The programs array is the state that chunks save, and controllerMap is
 * the working copy of the current program's MIDI assignments.
 */
#include "products/gullmoth/GullmothReverbEffect.h"

#include "products/gullmoth/GullmothReverbEditor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h> // SSE2: the x86-64 baseline, so no dispatch

namespace {

using P = GullmothParameters;

// Hosts find the plug-in of a saved project by this four-character code, so a changed value would
// cut existing projects off from it.
constexpr VstInt32 kUniqueId = ('T' << 24) | ('Q' << 16) | ('m' << 8) | 'b';
constexpr VstInt32 kVendorVersion = 1000;
constexpr const char* kEffectName = "Gullmoth Reverb";
constexpr const char* kVendor = "Ondrel, Inc.";
constexpr const char* kProduct = "Gullmoth Reverb";
// Counts characters without the terminator, so the host's text needs 9 bytes. Being below 9, it
// also makes the parameter table hand out its short names.
constexpr int kHostTextLimit = 8;

constexpr float kInputScale = 0.8f;
// Added to the right channel's delay alone, which widens the echo: at 77.73 ms on the left, the
// right channel is set to 80.73 ms.
constexpr float kRightOffsetMs = 3.0f;
constexpr float kHighPassHz = 200.0f;
constexpr float kLowPassHz = 2500.0f;
constexpr float kShaperDrive = 1.0f;
constexpr float kShaperGain = 0.25f;
constexpr float kPlaceholderDelayMs = 500.0f;
constexpr int kLineSamples = 14400; // 150 ms at 96 kHz
// The right channel's longest delay, 150 + 3 ms, with room for the read point behind the write point.
constexpr float kLongestDelaySeconds = 0.153f;
constexpr int kLineMargin = 3;
// Lies outside 0 to 127, the range left by the 7-bit mask on incoming controller numbers, so no
// message can match it.
constexpr int kNoController = 255;
constexpr int kControlChange = 0xB0;

// The values are in real units, in the order of the parameter indices; the constructor normalizes
// them before storing them in the programs.
struct FactoryProgram {
    const char* name;
    float values[P::kCount]; // real
};
constexpr FactoryProgram kFactoryPrograms[GullmothReverbEffect::kProgramCount] = {
    {"Gullmoth Reverb", {0.0f, 77.73f, 0.434f, 29.7f, 0.0f, 1.0f}},
    {"On The Edge", {0.881f, 77.0f, 0.63f, 60.0f, 0.0f, 1.0f}},
    {"Thicker Loop", {0.295f, 32.47f, 0.0f, 29.716f, 0.0f, 1.0f}},
    {"Dimed", {1.0f, 150.0f, 0.7f, 60.0f, 0.0f, 1.0f}},
    {"Smooth Operator", {0.0f, 83.57f, 0.602f, 32.4f, 1.0f, 1.0f}},
};

const char* const kCanDo[] = {
    "plugAsChannelInsert", "receiveVstMidiEvent", "plugAsSend", "1in1out", "1in2out", "2in2out"};

// Cuts a long name to kNameSize - 1 characters. For a shorter one strncpy fills the rest with
// zeros, so no remains of an older name get into a chunk, which saves the whole field.
void copyName(char* to, const char* from) {
    std::strncpy(to, from, GullmothProgram::kNameSize - 1);
    to[GullmothProgram::kNameSize - 1] = '\0';
}

// Assembles the value byte by byte, so the chunk format depends neither on the machine's byte
// order nor on the alignment of the host's data.
std::uint32_t readLe32(const unsigned char* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

void writeLe32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

/** A record of a chunk, read and checked before anything is applied. */
struct ParsedProgram {
    char name[GullmothProgram::kNameSize];
    float values[P::kCount];
    std::int8_t controller[P::kCount];
};

// Fills parsed from one record of kRecordSize bytes, a length the caller must have checked. On
// false, parsed may be half filled and must not be used. The range test is written as a negation
// because each comparison with a NaN is false, which makes a NaN fail as well.
bool parseRecord(const unsigned char* record, ParsedProgram& parsed) {
    std::memcpy(parsed.name, record + GullmothProgram::kNameOffset, GullmothProgram::kNameSize);
    // A name copied from a chunk is terminated at its last byte: reading it never runs past the record.
    parsed.name[GullmothProgram::kNameSize - 1] = '\0';
    for (int i = 0; i < P::kCount; ++i) {
        const float value = std::bit_cast<float>(readLe32(record + GullmothProgram::kValuesOffset + 4 * i));
        // A value outside the host's range (or not a number) would reach the engine: the chunk is refused.
        if (!(value >= 0.0f && value <= 1.0f)) return false;
        parsed.values[i] = value;
        // The byte is taken as signed: 255 comes back as -1, no controller, just as writeChunk
        // stored it.
        parsed.controller[i] = static_cast<std::int8_t>(record[GullmothProgram::kControllersOffset + i]);
    }
    return true;
}

/** Two values, the left channel's in lane 0 and the right's in lane 1. */
__m128 lanes(float left, float right) {
    // Lanes 2 and 3 come out as zero, which the masks on the lane tests below have to allow for.
    return _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right));
}

float leftOf(__m128 v) {
    return _mm_cvtss_f32(v);
}

float rightOf(__m128 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
}

int leftOf(__m128i v) {
    return _mm_cvtsi128_si32(v);
}

int rightOf(__m128i v) {
    return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1));
}

/** Both channels' Butterworth sections of one kind, a channel a lane: the same steps as filterStep. */
struct FilterLanes {
    // Coefficients and history are copied for the length of a block. A new cutoff therefore counts
    // from the next block, and the history is lost unless store is called.
    FilterLanes(const ButterworthFilter& l, const ButterworthFilter& r)
        : a0(lanes(l.a0, r.a0)), a1(lanes(l.a1, r.a1)), a2(lanes(l.a2, r.a2)), b1(lanes(l.b1, r.b1)),
          b2(lanes(l.b2, r.b2)), x1(lanes(l.x1, r.x1)), x2(lanes(l.x2, r.x2)), y1(lanes(l.y1, r.y1)),
          y2(lanes(l.y2, r.y2)) {}

    __m128 step(__m128 x) {
        // The direct form of a second-order section: a0, a1 and a2 weigh the present and the last
        // two inputs, while b1 and b2 weigh the last two outputs and are subtracted.
        __m128 y = _mm_add_ps(_mm_mul_ps(a0, x), _mm_mul_ps(a1, x1));
        y = _mm_add_ps(y, _mm_mul_ps(a2, x2));
        y = _mm_sub_ps(y, _mm_mul_ps(b1, y1));
        y = _mm_sub_ps(y, _mm_mul_ps(b2, y2));
        // A branch, not a mask, keeps the flush off the recursion's path: it is taken in silence, and
        // predicted.
        const __m128i exponent = _mm_and_si128(_mm_castps_si128(y), _mm_set1_epi32(0x7F800000));
        // An exponent field of zero means that the value is zero or denormal. Denormals would
        // otherwise circulate in the recursion as a tail dies away, and they are slow on many
        // processors.
        const __m128 isTiny = _mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()));
        // Only the two low bits count: lanes 2 and 3 are always zero, so without the mask the
        // branch would be taken on every frame.
        if ((_mm_movemask_ps(isTiny) & 3) != 0) y = _mm_andnot_ps(isTiny, y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void store(ButterworthFilter& l, ButterworthFilter& r) const {
        l.x1 = leftOf(x1), r.x1 = rightOf(x1);
        l.x2 = leftOf(x2), r.x2 = rightOf(x2);
        // The section's y repeats its latest output, so it is set along with y1.
        l.y1 = l.y = leftOf(y1), r.y1 = r.y = rightOf(y1);
        l.y2 = leftOf(y2), r.y2 = rightOf(y2);
    }

    __m128 a0, a1, a2, b1, b2, x1, x2, y1, y2;
};

/** Both channels' delay lines, a channel a lane: the same steps as delayProcess, for lines with buffers. */
struct DelayLanes {
    // _mm_set_pd takes the high lane first and _mm_setr_epi32 the low one, hence the opposite
    // argument orders; in both cases the left channel lands in lane 0.
    DelayLanes(const EchoDelayLine& l, const EchoDelayLine& r)
        : read(_mm_set_pd(r.readPosition, l.readPosition)),
          write(_mm_set_pd(r.writePosition, l.writePosition)),
          reciprocal(_mm_set_pd(r.targetReciprocal, l.targetReciprocal)),
          size(_mm_set_pd(r.capacity, l.capacity)), capacity(_mm_setr_epi32(l.capacity, r.capacity, 0, 0)),
          previous(lanes(l.previousInput, r.previousInput)), output(lanes(l.output, r.output)),
          left(l.buffer), right(r.buffer) {}

    __m128 step(__m128 x) {
        // The read point's recursion is what each frame waits for: its rare corrections are branches,
        // predicted, rather than masks on its path.
        const __m128d ahead = _mm_add_pd(write, _mm_set1_pd(1.0));
        // Whole samples from the read point up to the slot after the write point. Across the wrap
        // it is negative until the capacity is added: with capacity 14400, write 10 and read
        // 14000, 11 - 14000 = -13989 becomes 411.
        __m128i distance = _mm_cvttpd_epi32(_mm_sub_pd(ahead, read));
        const __m128i isBehind = _mm_cmplt_epi32(distance, _mm_setzero_si128());
        if ((_mm_movemask_epi8(isBehind) & 0xFF) != 0)
            distance = _mm_add_epi32(distance, _mm_and_si128(capacity, isBehind));
        // The read point moves by distance times reciprocal, so it settles where that product is
        // 1. With a reciprocal of 0.001, a distance of 1000 moves it one sample a frame, in step
        // with the write point, while 1200 moves it 1.2 and closes the gap. A new delay time thus
        // glides in instead of jumping.
        __m128d r = _mm_add_pd(read, _mm_mul_pd(_mm_cvtepi32_pd(distance), reciprocal));
        const __m128d isPast = _mm_cmpge_pd(r, size);
        if (_mm_movemask_pd(isPast) != 0) r = _mm_sub_pd(r, _mm_and_pd(size, isPast));
        // The last guard before r becomes a buffer index: a position still outside 0 to size, or a
        // NaN, which fails both comparisons, restarts at 0.
        const __m128d isInside = _mm_and_pd(_mm_cmpge_pd(r, _mm_setzero_pd()), _mm_cmplt_pd(r, size));
        if (_mm_movemask_pd(isInside) != 3) r = _mm_and_pd(r, isInside);
        read = r;
        const __m128i i = _mm_cvttpd_epi32(r);
        // The fraction blends two neighbouring samples: at r = 10.25 the output is 0.75 of sample
        // 10 plus 0.25 of sample 11.
        const __m128 f = _mm_cvtpd_ps(_mm_sub_pd(r, _mm_cvtepi32_pd(i)));
        __m128i next = _mm_add_epi32(i, _mm_set1_epi32(1));
        // The neighbour of the last sample is the first one, so an index equal to the capacity
        // becomes 0.
        next = _mm_andnot_si128(_mm_cmpeq_epi32(next, capacity), next);
        const __m128 older = lanes(left[leftOf(i)], right[rightOf(i)]);
        const __m128 newer = lanes(left[leftOf(next)], right[rightOf(next)]);
        output = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), older), _mm_mul_ps(f, newer));
        const __m128i at = _mm_cvttpd_epi32(write);
        // Stores the mean of this input and the one before it, a gentle low-pass that each repeat
        // goes through again.
        const __m128 written = _mm_mul_ps(_mm_add_ps(previous, x), _mm_set1_ps(0.5f));
        // Written after both reads, so the output of a frame never contains that frame's own
        // input.
        left[leftOf(at)] = leftOf(written);
        right[rightOf(at)] = rightOf(written);
        const __m128d isWrapping = _mm_cmpge_pd(ahead, size);
        write = _mm_movemask_pd(isWrapping) != 0 ? _mm_sub_pd(ahead, _mm_and_pd(size, isWrapping)) : ahead;
        previous = x;
        return output;
    }

    // Must follow the last step of a block: the buffers are already written in place, but the
    // positions, the previous input and the output exist only here until then.
    void store(EchoDelayLine& l, EchoDelayLine& r) const {
        l.readPosition = _mm_cvtsd_f64(read), r.readPosition = _mm_cvtsd_f64(_mm_unpackhi_pd(read, read));
        l.writePosition = _mm_cvtsd_f64(write),
        r.writePosition = _mm_cvtsd_f64(_mm_unpackhi_pd(write, write));
        l.previousInput = leftOf(previous), r.previousInput = rightOf(previous);
        l.output = leftOf(output), r.output = rightOf(output);
    }

    __m128d read, write, reciprocal, size;
    __m128i capacity;
    __m128 previous, output;
    float* left;
    float* right;
};

} // namespace

GullmothReverbEffect::GullmothReverbEffect(audioMasterCallback hostCallback)
    : AudioEffectX(hostCallback, kProgramCount, P::kCount) {
    // -1 stands for no controller. It has to be in place before setProgram(0) below, which copies
    // the first program's assignments into controllerMap.
    for (GullmothProgram& program : programs)
        for (auto& c : program.controller)
            c.store(-1);
    for (auto& c : controllerMap)
        c.store(-1);
    setNumInputs(2);
    setNumOutputs(2);
    canProcessReplacing(true);
    setUniqueID(kUniqueId);

    for (Channel& channel : channels) {
        delayInit(channel.line, kLineSamples, context);
        highPassInit(channel.highPass, context);
        lowPassInit(channel.lowPass, context);
    }
    for (Channel& channel : channels)
        delayReset(channel.line);
    shaperInit(shaper);
    shaperSet(shaper, kDriveId, kShaperDrive);
    shaperSet(shaper, kOutputGainId, kShaperGain);
    for (Channel& channel : channels) {
        highPassSet(channel.highPass, kCutoffId, kHighPassHz);
        lowPassSet(channel.lowPass, kCutoffId, kLowPassHz);
    }
    // Holds only until setProgram(0) at the end of the constructor stores the first program's
    // delay.
    delayMs.store(kPlaceholderDelayMs);
    delayChanged.store(true);
    power.store(static_cast<int>(parameters.getDefault(P::kPowerSwitch)));

    // Set before setProgram, whose parameter changes are passed on to the editor.
    setEditor(new GullmothReverbEditor(this));
    programsAreChunks(true);
    for (int p = 0; p < kProgramCount; ++p) {
        copyName(programs[static_cast<std::size_t>(p)].name, kFactoryPrograms[p].name);
        for (int i = 0; i < P::kCount; ++i) {
            const float normalized = parameters.realToNormalized(i, kFactoryPrograms[p].values[i]);
            programs[static_cast<std::size_t>(p)].values[static_cast<std::size_t>(i)].store(
                normalized >= 0.0f && normalized <= 1.0f ? normalized : 0.0f);
        }
    }
    // Sends the first program through setParameter, which fills the table and the atomics that the
    // audio code reads.
    setProgram(0);
    resume();
}

GullmothReverbEffect::~GullmothReverbEffect() {
    // The editor goes first (the base would delete it after the lines are gone).
    delete editor;
    // Cleared so that the base destructor does not delete the editor a second time.
    editor = nullptr;
    for (Channel& channel : channels)
        delayFree(channel.line);
}

// Tells the host that the effect wants MIDI events, on which controller changes and learning
// depend. The constructor calls it too, so the request is made before the first activation.
void GullmothReverbEffect::resume() {
    wantEvents(1);
}

// Makes both lines long enough for 153 ms at the current rate, so context.rate must be set first.
// At 44.1 kHz that is about 6,751 samples and the minimum of 14,400 applies; at 192 kHz it is
// about 29,379. Buffers may be freed here, so it must not overlap with processReplacing.
void GullmothReverbEffect::sizeDelayLines() {
    const int needed = std::max(
        kLineSamples, static_cast<int>(std::ceil(context.rate * kLongestDelaySeconds)) + kLineMargin);
    for (Channel& channel : channels) {
        // Lines only grow: going back to a lower rate keeps the larger buffer and its contents.
        if (channel.line.capacity >= needed) continue;
        // Kept across the new delayInit, so that the line gets its former delay back, now worked
        // out for its new capacity and rate.
        const float seconds = channel.line.delaySeconds;
        delayFree(channel.line);
        delayInit(channel.line, needed, context);
        channel.line.delaySeconds = seconds;
        delaySet(channel.line, kDelayMillisecondsId, seconds * 1000.0f);
        delayReset(channel.line);
    }
}

// A rate that is not finite and positive changes nothing. Otherwise the context comes first, since
// the line sizes, and the filter and delay settings made after it, follow from the rate.
void GullmothReverbEffect::setSampleRate(float newSampleRate) {
    if (!std::isfinite(newSampleRate) || newSampleRate <= 0.0f) return;
    AudioEffectX::setSampleRate(newSampleRate);
    setSampleRateContext(context, kSampleRateId, newSampleRate);
    // The lines hold the longest delay at every rate, so that the distance always settles.
    sizeDelayLines();
    for (Channel& channel : channels) {
        highPassSet(channel.highPass, kCutoffId, kHighPassHz);
        lowPassSet(channel.lowPass, kCutoffId, kLowPassHz);
    }
    // The delay in samples changes with the rate even when the milliseconds do not, so the next
    // block sets both lines again.
    delayChanged.store(true);
}

void GullmothReverbEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (inputs == nullptr || outputs == nullptr || sampleFrames <= 0) return;
    // The flag is cleared before the value is read. A change that arrives in between raises it
    // again and is picked up in the next block; the other order could lose it.
    if (delayChanged.exchange(false)) {
        const float ms = delayMs.load(std::memory_order_relaxed);
        delaySet(channels[0].line, kDelayMillisecondsId, ms);
        delaySet(channels[1].line, kDelayMillisecondsId, ms + kRightOffsetMs);
    }
    const bool isOn = power.load(std::memory_order_relaxed) != 0;
    const bool isMic = inputSelector.load(std::memory_order_relaxed) == 0;
    const float mic = micLevel.load(std::memory_order_relaxed);
    const float feedbackGain = repeat.load(std::memory_order_relaxed);
    const float dry = dryGain.load(std::memory_order_relaxed);
    const float wet = wetGain.load(std::memory_order_relaxed);
    const auto frames = static_cast<std::size_t>(sampleFrames);
    // Bypass passes the input on unscaled and leaves the lines, filters and feedback untouched, so
    // an echo in progress is held and goes on when the power returns. Where output and input are
    // the same buffer, there is nothing to copy.
    if (!isOn) {
        for (std::size_t c = 0; c < 2; ++c)
            if (outputs[c] != inputs[c]) std::copy_n(inputs[c], frames, outputs[c]);
        return;
    }
    // DelayLanes reads and writes both buffers without testing them, so the vector path needs
    // both. The scalar path below takes the same steps through the module functions.
    if (channels[0].line.buffer != nullptr && channels[1].line.buffer != nullptr) {
        echoInLanes(inputs, outputs, frames, isMic && mic != 0.0f, mic, feedbackGain, dry, wet);
        return;
    }
    // The state goes into locals that the host's buffers cannot alias; the two channels run side by side, so
    // that the read point's chain of one overlaps the other's.
    Channel left = channels[0];
    Channel right = channels[1];
    PreampShaper stage = shaper;
    // Inlined twice, so that each channel's state can live in registers.
    const auto step = [&](Channel & channel, float input) __attribute__((always_inline)) {
        float x = input * kInputScale;
        // At Mic Level 0 the shaper's share is an exact zero: the sum is x as it is.
        if (isMic && mic != 0.0f) x = shaperProcess(stage, x) * mic + (1.0f - mic) * x;
        // The feedback is the previous frame's filtered echo, so each repeat is delayed, filtered
        // and limited once more.
        float s = channel.feedback * feedbackGain + x;
        // A cubic soft limiter that keeps the feedback loop bounded: 0.5 becomes 0.6875 and 1
        // stays 1, while larger sums fold back, 1.5 to 0.5625.
        s = std::clamp(s * (3.0f - s * s) * 0.5f, -1.0f, 1.0f);
        const float d = delayProcess(channel.line, s);
        const float e = lowPassProcess(channel.lowPass, highPassProcess(channel.highPass, d));
        channel.feedback = e;
        return e * wet + x * dry;
    };
    const float* inLeft = inputs[0];
    const float* inRight = inputs[1];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];
    for (std::size_t n = 0; n < frames; ++n) {
        // Both inputs are read before either output is written: in place (or crossed) stays right.
        const float l = inLeft[n];
        const float r = inRight[n];
        outLeft[n] = step(left, l);
        outRight[n] = step(right, r);
    }
    channels[0] = left;
    channels[1] = right;
    shaper = stage;
}

// Both lines must have buffers, and isShaped must already combine the input selector with a Mic
// Level other than zero. The channels' state is loaded into lanes, run through the block and
// stored back at the end.
void GullmothReverbEffect::echoInLanes(float** inputs, float** outputs, std::size_t frames, bool isShaped,
                                       float mic, float feedbackGain, float dry, float wet) {
    // The two channels in the lanes of one vector, each step as the modules take it.
    Channel& l = channels[0];
    Channel& r = channels[1];
    DelayLanes line(l.line, r.line);
    FilterLanes highPass(l.highPass, r.highPass);
    FilterLanes lowPass(l.lowPass, r.lowPass);
    __m128 feedback = lanes(l.feedback, r.feedback);
    PreampShaper stage = shaper;
    const __m128 repeats = _mm_set1_ps(feedbackGain);
    const __m128 wets = _mm_set1_ps(wet);
    const __m128 drys = _mm_set1_ps(dry);
    const float* inLeft = inputs[0];
    const float* inRight = inputs[1];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];
    for (std::size_t n = 0; n < frames; ++n) {
        // Both inputs are read before either output is written: in place (or crossed) stays right.
        __m128 x = _mm_mul_ps(lanes(inLeft[n], inRight[n]), _mm_set1_ps(kInputScale));
        if (isShaped) {
            const float xl = leftOf(x);
            const float xr = rightOf(x);
            // One shaper stage serves both channels, left before right, in the same order as on
            // the scalar path.
            const float sl = shaperProcess(stage, xl) * mic + (1.0f - mic) * xl;
            const float sr = shaperProcess(stage, xr) * mic + (1.0f - mic) * xr;
            x = lanes(sl, sr);
        }
        __m128 s = _mm_add_ps(_mm_mul_ps(feedback, repeats), x);
        s = _mm_mul_ps(_mm_mul_ps(s, _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(s, s))), _mm_set1_ps(0.5f));
        // The cubic stays within -1 to 1 for sums from -2 to 2. Past that it grows quickly, 3
        // giving -9, and this clamp holds it at -1.
        s = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_set1_ps(-1.0f), s));
        // The line's output goes through the high-pass and then the low-pass. The result is heard
        // as the wet signal and fed back in the next frame.
        feedback = lowPass.step(highPass.step(line.step(s)));
        const __m128 out = _mm_add_ps(_mm_mul_ps(feedback, wets), _mm_mul_ps(x, drys));
        outLeft[n] = leftOf(out);
        outRight[n] = rightOf(out);
    }
    // Everything loaded before the loop goes back to the channels; without this the next block
    // would start from old positions and filter history.
    line.store(l.line, r.line);
    highPass.store(l.highPass, r.highPass);
    lowPass.store(l.lowPass, r.lowPass);
    l.feedback = leftOf(feedback);
    r.feedback = rightOf(feedback);
    shaper = stage;
}

// The one way in for every parameter change. It keeps the current program, the table, the audio
// atomics and the editor in step, and ignores an index outside the table.
void GullmothReverbEffect::setParameter(VstInt32 index, float value) {
    if (index < 0 || index >= P::kCount) return;
    const auto i = static_cast<std::size_t>(index);
    // Stored in the program as well, so that an edit survives a program change and is part of the
    // next chunk.
    programs[static_cast<std::size_t>(curProgram)].values[i].store(value, std::memory_order_relaxed);
    parameters.setNormalized(index, value);
    const float real = parameters.getValue(index);
    switch (index) {
    case P::kMicLevel:
        micLevel.store(real, std::memory_order_relaxed);
        break;
    case P::kDelay:
        delayMs.store(real, std::memory_order_relaxed);
        // Raised after delayMs is stored, so that a block which sees the flag also sees the new
        // time.
        delayChanged.store(true);
        break;
    case P::kRepeat:
        repeat.store(real, std::memory_order_relaxed);
        break;
    case P::kDepth: {
        // Two parabolas make the crossfade: depth 0 gives dry 1 and wet 0, 50 gives 0.75 for both,
        // and 100 gives dry 0 and wet 1. The middle is thus fuller than with a linear fade, which
        // would give 0.5 each.
        const float x = real * 0.01f;
        dryGain.store(1.0f - x * x, std::memory_order_relaxed);
        wetGain.store(1.0f - (x - 1.0f) * (x - 1.0f), std::memory_order_relaxed);
        break;
    }
    case P::kInputSelector:
        inputSelector.store(static_cast<int>(real), std::memory_order_relaxed);
        break;
    // Takes every index without a case of its own, so a parameter added to the table needs a case
    // above or it will switch the power.
    default:
        power.store(static_cast<int>(real), std::memory_order_relaxed);
        break;
    }
    notifyEditorParameter(index, value);
}

float GullmothReverbEffect::getParameter(VstInt32 index) {
    if (index < 0 || index >= P::kCount) return 0.0f;
    return parameters.getNormalized(index);
}

// Makes a program current and applies it. curProgram has to change first, because setParameter
// writes into the current program; each value then lands back where it was read.
void GullmothReverbEffect::setProgram(VstInt32 program) {
    if (program < 0 || program >= kProgramCount) return;
    curProgram = program;
    const GullmothProgram& current = programs[static_cast<std::size_t>(program)];
    for (int i = 0; i < P::kCount; ++i)
        setParameter(i, current.values[static_cast<std::size_t>(i)].load(std::memory_order_relaxed));
    for (std::size_t i = 0; i < controllerMap.size(); ++i) {
        const std::int8_t number = current.controller[i].load(std::memory_order_relaxed);
        // Any negative number counts as no controller: a chunk byte of 200, read as -56, becomes
        // -1 here.
        controllerMap[i].store(number >= 0 ? number : std::int8_t{-1}, std::memory_order_relaxed);
    }
}

void GullmothReverbEffect::setProgramName(char* name) {
    copyName(programs[static_cast<std::size_t>(curProgram)].name, name);
}

// Programs named Init get their number added so that they can be told apart: the third one reads
// "Init 3". The stored name stays as it is.
void GullmothReverbEffect::getProgramName(char* name) {
    const char* stored = programs[static_cast<std::size_t>(curProgram)].name;
    if (std::strcmp(stored, "Init") == 0)
        std::snprintf(name, kVstMaxProgNameLen, "%s %d", stored, static_cast<int>(curProgram) + 1);
    else
        copyVstText(name, stored, kVstMaxProgNameLen);
}

bool GullmothReverbEffect::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
    if (index < 0 || index >= kProgramCount) return false;
    copyVstText(text, programs[static_cast<std::size_t>(index)].name, kVstMaxProgNameLen);
    return true;
}

void GullmothReverbEffect::getParameterName(VstInt32 index, char* text) {
    text[0] = '\0';
    if (index >= 0 && index < P::kCount) parameters.getName(index, text, kHostTextLimit);
}

void GullmothReverbEffect::getParameterLabel(VstInt32 index, char* text) {
    text[0] = '\0';
    if (index >= 0 && index < P::kCount) parameters.getLabel(index, text, kHostTextLimit);
}

void GullmothReverbEffect::getParameterDisplay(VstInt32 index, char* text) {
    text[0] = '\0';
    if (index >= 0 && index < P::kCount) parameters.getDisplay(index, text, kHostTextLimit);
}

// Writes one record of kRecordSize bytes at to, in the layout that parseRecord reads: the name,
// little-endian floats and one byte per controller.
void GullmothReverbEffect::writeChunk(int program, unsigned char* to) const {
    const GullmothProgram& record = programs[static_cast<std::size_t>(program)];
    // Clears the record first, so that bytes belonging to no field do not carry over from an
    // earlier chunk.
    std::memset(to, 0, GullmothProgram::kRecordSize);
    std::memcpy(to + GullmothProgram::kNameOffset, record.name, GullmothProgram::kNameSize);
    for (std::size_t i = 0; i < P::kCount; ++i) {
        writeLe32(to + GullmothProgram::kValuesOffset + 4 * i,
                  std::bit_cast<std::uint32_t>(record.values[i].load(std::memory_order_relaxed)));
        to[GullmothProgram::kControllersOffset + i] =
            static_cast<unsigned char>(record.controller[i].load(std::memory_order_relaxed));
    }
}

// Hands the host a pointer into the effect's own chunk buffer. The host must not free it, and the
// next call overwrites it, for a preset as well as for a bank.
VstInt32 GullmothReverbEffect::getChunk(void** data, bool isPreset) {
    if (isPreset) {
        writeChunk(curProgram, chunk.data());
        *data = chunk.data();
        return GullmothProgram::kRecordSize;
    }
    for (int p = 0; p < kProgramCount; ++p)
        writeChunk(p, chunk.data() + p * GullmothProgram::kRecordSize);
    *data = chunk.data();
    return kBankSize;
}

// Loads a preset into the current program, or a bank into all of them. It returns 1 on success,
// and 0 for null data, a size that does not match exactly or a refused record.
VstInt32 GullmothReverbEffect::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    if (data == nullptr) return 0;
    const int count = isPreset ? 1 : kProgramCount;
    if (byteSize != count * GullmothProgram::kRecordSize) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // All records are parsed before the first is stored, so a bad record late in a bank leaves
    // every program as it was.
    ParsedProgram parsed[kProgramCount];
    for (int p = 0; p < count; ++p)
        if (!parseRecord(bytes + p * GullmothProgram::kRecordSize, parsed[p])) return 0;
    for (int p = 0; p < count; ++p) {
        GullmothProgram& record = programs[static_cast<std::size_t>(isPreset ? curProgram : p)];
        std::memcpy(record.name, parsed[p].name, GullmothProgram::kNameSize);
        for (std::size_t i = 0; i < P::kCount; ++i) {
            record.values[i].store(parsed[p].values[i], std::memory_order_relaxed);
            record.controller[i].store(parsed[p].controller[i], std::memory_order_relaxed);
        }
    }
    // The records were stored directly, so the current program has to be applied again to reach
    // the table, the audio atomics, the controller map and the editor.
    setProgram(curProgram);
    return 1;
}

VstInt32 GullmothReverbEffect::processEvents(VstEvents* events) {
    if (events == nullptr) return 1;
    for (VstInt32 e = 0; e < events->numEvents; ++e) {
        const VstEvent* event = events->events[e];
        if (event == nullptr || event->type != kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        const auto status = static_cast<unsigned char>(midi->midiData[0]);
        // The low four bits of the status are the MIDI channel, so control changes are accepted on
        // all channels: 0xB0 and 0xB3 both pass.
        if ((status & 0xF0) != kControlChange) continue;
        applyControlChange(midi->midiData[1] & 0x7F, midi->midiData[2] & 0x7F);
    }
    return 1;
}

// While learning, messages choose a controller and move no parameter; otherwise they set the
// parameters assigned to their number.
void GullmothReverbEffect::applyControlChange(int number, int value) {
    if (learnState.load() != 0) {
        // A number is accepted only when it matches the one before it, so a single stray message
        // does not bind: after 7, 10, 10 the parameter gets 10.
        if (number != pendingController.load()) {
            pendingController.store(number);
            return;
        }
        const int parameter = learnParameter.load();
        // The map takes effect at once; the program's copy keeps the assignment across program
        // changes and in chunks.
        controllerMap[static_cast<std::size_t>(parameter)].store(static_cast<std::int8_t>(number));
        programs[static_cast<std::size_t>(curProgram)].controller[static_cast<std::size_t>(parameter)].store(
            static_cast<std::int8_t>(number));
        pendingController.store(kNoController);
        learnState.store(0);
        notifyEditorLearn(parameter, false);
        return;
    }
    // Maps 0 to 127 onto the full normalized range: 64 gives about 0.504 and 127 exactly 1. The
    // loop does not stop at a match, so one controller can move several parameters.
    const float v = static_cast<float>(value) / 127.0f;
    for (int p = 0; p < P::kCount; ++p)
        if (controllerMap[static_cast<std::size_t>(p)].load(std::memory_order_relaxed) == number)
            setParameter(p, v);
}

// Starts learning for a parameter when none is active. A second call for the same one ends it and
// removes its assignment, and a call for another one moves learning there.
void GullmothReverbEffect::toggleMidiLearn(VstInt32 index) {
    if (index < 0 || index >= P::kCount) return;
    if (learnState.load() == 0) {
        // Stored before learnState, so that a control change arriving between the two cannot bind
        // to the parameter of an earlier learn.
        learnParameter.store(index);
        learnState.store(1);
        notifyEditorLearn(index, true);
        return;
    }
    const int old = learnParameter.load();
    if (old == index) {
        const auto i = static_cast<std::size_t>(index);
        if (controllerMap[i].load() >= 0) {
            controllerMap[i].store(-1);
            programs[static_cast<std::size_t>(curProgram)].controller[i].store(-1);
        }
        learnState.store(0);
        notifyEditorLearn(index, false);
        return;
    }
    // Learning stays active throughout; only its target moves, and the editor hears the end of the
    // old one before the start of the new.
    notifyEditorLearn(old, false);
    learnParameter.store(index);
    notifyEditorLearn(index, true);
}

// Gives the current program's controller number, or -1 for none or for an index outside the table.
int GullmothReverbEffect::controllerOf(VstInt32 index) const {
    if (index < 0 || index >= P::kCount) return -1;
    return controllerMap[static_cast<std::size_t>(index)].load();
}

void GullmothReverbEffect::notifyEditorParameter(VstInt32 index, float value) {
    // The cast relies on the constructor, which installs a GullmothReverbEditor. The null test
    // covers the time before that and the destructor, after the editor is deleted.
    if (editor != nullptr) static_cast<GullmothReverbEditor*>(editor)->setParameter(index, value);
}

void GullmothReverbEffect::notifyEditorLearn(VstInt32 index, bool isActive) {
    if (editor != nullptr) static_cast<GullmothReverbEditor*>(editor)->learnStateChanged(index, isActive);
}

bool GullmothReverbEffect::getEffectName(char* name) {
    copyVstText(name, kEffectName, kVstMaxEffectNameLen);
    return true;
}

bool GullmothReverbEffect::getVendorString(char* text) {
    copyVstText(text, kVendor, kVstMaxVendorStrLen);
    return true;
}

bool GullmothReverbEffect::getProductString(char* text) {
    copyVstText(text, kProduct, kVstMaxProductStrLen);
    return true;
}

VstInt32 GullmothReverbEffect::getVendorVersion() {
    return kVendorVersion;
}

VstPlugCategory GullmothReverbEffect::getPlugCategory() {
    return kPlugCategEffect;
}

VstInt32 GullmothReverbEffect::canDo(char* text) {
    for (const char* can : kCanDo)
        if (std::strcmp(text, can) == 0) return 1;
    // In the VST 2 convention -1 is a definite no, whereas 0 would mean that the answer is not
    // known.
    return -1;
}
