/*
 * Turns blocks of real samples into magnitude spectra with FFTW. setup must succeed before analyze
 * does anything: it allocates the buffers, makes one plan and fills the window. analyze then runs
 * that plan once a spectrum through the same work buffers, so an instance can serve one analysis
 * at a time. Making and destroying plans goes through one lock shared by all instances.
 */
#include "kv70/framework/analysis/SpectrumAnalyzer.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "kv70/framework/analysis/src/AlignedFloats.h"
#include "kv70/platform/CriticalSection.h"

namespace Qaln::COMP {

using detail::allocateFloats;

namespace {

// The first instance creates the planning lock and the last one destroys it; the count itself needs a lock
// that exists before any instance, or two first instances on two threads would both create it.
std::mutex instanceCountLock;
int instanceCount = 0;
Zh::Zbl::CriticalSection planningLock;

} // namespace

SpectrumAnalyzer::SpectrumAnalyzer() {
    std::lock_guard guard(instanceCountLock);
    if (instanceCount++ == 0) planningLock.create();
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
    // Comes before the count falls: destroying the plan takes the planning lock, which the last
    // instance then destroys.
    release();
    std::lock_guard guard(instanceCountLock);
    if (--instanceCount == 0) planningLock.destroy();
}

void SpectrumAnalyzer::release() {
    prepared = false;
    if (plan != nullptr) {
        Zh::Zbl::ScopedLock planning(planningLock);
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan));
        plan = nullptr;
    }
    for (float** buffer : {&window, &in, &re, &im, &magnitude}) {
        fftwf_free(*buffer);
        *buffer = nullptr;
    }
}

bool SpectrumAnalyzer::setup(std::int32_t halfSize, std::int32_t spectraPerAnalysis, bool useWindow) {
    release();
    if (halfSize <= 0 || halfSize > (1 << 24) || spectraPerAnalysis <= 0 || spectraPerAnalysis > (1 << 16)) return false;
    size = 2 * halfSize;
    spectra = spectraPerAnalysis;
    windowed = useWindow;
    window = allocateFloats(size);
    in = allocateFloats(size);
    re = allocateFloats(size);
    im = allocateFloats(size);
    magnitude = allocateFloats(spectra * halfSize);
    if (window == nullptr || in == nullptr || re == nullptr || im == nullptr || magnitude == nullptr) {
        release();
        return false;
    }
    {
        // FFTW's planner is not thread-safe, while executing a finished plan is, so analyze takes
        // no such lock.
        Zh::Zbl::ScopedLock planning(planningLock);
        fftwf_iodim dimension{size, 1, 1};
        plan = fftwf_plan_guru_split_dft_r2c(1, &dimension, 0, nullptr, in, re, im, FFTW_ESTIMATE);
    }
    if (plan == nullptr) {
        release();
        return false;
    }
    if (windowed) {
        // A Hamming window, 0.08 at both ends and close to 1 in the middle. size is at least 2
        // here, so the divisor is never zero.
        const long double step = 2.0L * std::numbers::pi_v<long double> / static_cast<long double>(size - 1);
        for (std::int32_t i = 0; i < size; ++i)
            window[i] = static_cast<float>(0.54L - 0.46L * std::cos(step * static_cast<long double>(i)));
    }
    prepared = true;
    return true;
}

std::int32_t SpectrumAnalyzer::analyze(const float* input, float* const* outputs, std::int32_t frameCount,
                                       bool normalize) {
    if (!prepared || frameCount < 0) return 0;
    // Spectra start evenly spaced and may overlap: 1000 frames in 4 spectra of size 512 start at
    // 0, 250, 500 and 750, the last with 250 frames and 262 zeros.
    const std::int32_t distance = frameCount / spectra;
    const std::int32_t half = size / 2;
    const float scale = normalize ? 2.0f / static_cast<float>(size) : 1.0f;
    for (std::int32_t s = 0; s < spectra; ++s) {
        const std::int32_t start = s * distance;
        const std::int32_t available = frameCount - start < size ? frameCount - start : size;
        if (available > 0) std::memcpy(in, input + start, sizeof(float) * static_cast<std::size_t>(available));
        const std::int32_t copied = available > 0 ? available : 0;
        std::memset(in + copied, 0, sizeof(float) * static_cast<std::size_t>(size - copied));
        if (windowed)
            for (std::int32_t i = 0; i < size; ++i)
                in[i] *= window[i];
        fftwf_execute_split_dft_r2c(static_cast<fftwf_plan>(plan), in, re, im);
        float* out = outputs[s];
        // The transform yields half + 1 bins; the last one, at half the sample rate, is left out.
        for (std::int32_t k = 0; k < half; ++k)
            out[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]) * scale;
    }
    return spectra;
}

} // namespace Qaln::COMP
