#include "dravenlit/dsp/BiquadProcessor.h"
#include "dravenlit/wave/VectorKernels.h"

#include <algorithm>

namespace wave {

// The vector forms are the framework's segment kernels, whose records and states are laid out as ours:
// the mono ones keep the recursion in scalar double lanes (a serial recursion gains nothing from SIMD), the
// two-channel ones run the channels in the two lanes of one register.
inline namespace sse {

void processBiquadSegments(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                           const double* records, std::int32_t stride, double* state) {
    biquadSegments(in, out, count, lengths, records, stride, state);
}

void processStateVariableSegments(const float* in, float* out, std::int32_t count,
                                  const std::int32_t* lengths, const double* records, std::int32_t stride,
                                  double* state) {
    svfSegments(in, out, count, lengths, records, stride, state);
}

void processBiquadSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                               const std::int32_t* lengths, const double* records, std::int32_t stride,
                               double* const state[2]) {
    biquadSegmentsStereo(in, out, count, lengths, records, stride, state);
}

void processStateVariableSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                                      const std::int32_t* lengths, const double* records, std::int32_t stride,
                                      double* const state[2]) {
    svfSegmentsStereo(in, out, count, lengths, records, stride, state);
}

void processBiquadSegmentsStereo(const float* const in[2], float* const out[2], std::int32_t count,
                                 const std::int32_t* const lengths[2], const double* const records[2],
                                 const std::int32_t stride[2], double* const state[2]) {
    const int steps[2] = {stride[0], stride[1]};
    biquadSegmentsStereoSplit(in, out, count, lengths, records, steps, state);
}

} // namespace sse

namespace scalar {

namespace {

/** Calls sample(i, record) for i = 0 .. count-1, the record advancing at each run boundary. */
template <class Sample>
void forEachRun(std::int32_t count, const std::int32_t* lengths, const double* records, std::int32_t stride,
                Sample sample) {
    std::int32_t done = 0;
    for (const double* record = records; done < count; ++lengths, record += stride) {
        const std::int32_t end = done + std::clamp(*lengths, 0, count - done);
        for (; done < end; ++done)
            sample(done, record);
    }
}

void directForm(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                const double* records, std::int32_t stride, double* state) {
    forEachRun(count, lengths, records, stride, [&](std::int32_t i, const double* c) {
        const double x = in[i];
        const double y = c[0] * x + c[1] * state[0] + c[2] * state[1] - c[3] * state[2] - c[4] * state[3];
        state[1] = state[0];
        state[0] = x;
        state[3] = state[2];
        state[2] = y;
        out[i] = static_cast<float>(y);
    });
}

void stateVariable(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                   const double* records, std::int32_t stride, double* state) {
    forEachRun(count, lengths, records, stride, [&](std::int32_t i, const double* c) {
        const double g = c[0];
        const double gk = c[1];
        const double x = in[i];
        const double hp = (x - gk * state[2] - state[3]) / (1.0 + g * gk);
        const double bp = g * hp + state[2];
        const double lp = g * bp + state[3];
        out[i] = static_cast<float>(c[2] * lp + c[3] * bp + c[4] * hp);
        state[2] = bp + g * hp;
        state[3] = lp + g * bp;
        state[1] = state[0];
        state[0] = x;
    });
}

} // namespace

void processBiquadSegments(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                           const double* records, std::int32_t stride, double* state) {
    directForm(in, out, count, lengths, records, stride, state);
}

void processStateVariableSegments(const float* in, float* out, std::int32_t count,
                                  const std::int32_t* lengths, const double* records, std::int32_t stride,
                                  double* state) {
    stateVariable(in, out, count, lengths, records, stride, state);
}

void processBiquadSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                               const std::int32_t* lengths, const double* records, std::int32_t stride,
                               double* const state[2]) {
    for (int c = 0; c < 2; ++c)
        directForm(in[c], out[c], count, lengths, records, stride, state[c]);
}

void processStateVariableSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                                      const std::int32_t* lengths, const double* records, std::int32_t stride,
                                      double* const state[2]) {
    for (int c = 0; c < 2; ++c)
        stateVariable(in[c], out[c], count, lengths, records, stride, state[c]);
}

void processBiquadSegmentsStereo(const float* const in[2], float* const out[2], std::int32_t count,
                                 const std::int32_t* const lengths[2], const double* const records[2],
                                 const std::int32_t stride[2], double* const state[2]) {
    for (int c = 0; c < 2; ++c)
        directForm(in[c], out[c], count, lengths[c], records[c], stride[c], state[c]);
}

} // namespace scalar

} // namespace wave
