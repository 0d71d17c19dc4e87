/*
 * Cuts transforms, spectrum products and input loading into grains that can be run a few at a
 * time. Each prepare takes its grain count from the buffer's plan, and runGrains then handles the
 * share it is given. The two transform tasks pass on only an amount of work, while the multiply
 * and store tasks also use the first position.
 */
#include "dravenlit/dsp/FFTTasks.h"

#include <algorithm>

FFTCalculateTask::FFTCalculateTask(FFTBuffer& bufferToUse) : buffer(bufferToUse) {}

void FFTCalculateTask::prepare() {
    grainCount = buffer.plan().totalWork();
}

void FFTCalculateTask::runGrains(std::int32_t, std::int32_t count) {
    buffer.forwardStep(count);
}

FFTCalculateInverseTask::FFTCalculateInverseTask(FFTBuffer& bufferToUse) : FFTCalculateTask(bufferToUse) {}

void FFTCalculateInverseTask::runGrains(std::int32_t, std::int32_t count) {
    buffer.inverseStep(count);
}

FFTMultiplyTask::FFTMultiplyTask(FFTBuffer& outputBuffer, const FFTBuffer& first, const FFTBuffer& second)
    : output(outputBuffer), a(first), b(second) {}

void FFTMultiplyTask::prepare() {
    grainCount = output.plan().size();
}

void FFTMultiplyTask::runGrains(std::int32_t first, std::int32_t count) {
    if (accumulate.get())
        FFTBuffer::multiplyAccumulate(output, a, b, first, count);
    else
        FFTBuffer::multiply(output, a, b, first, count);
}

FFTStoreInputTask::FFTStoreInputTask(FFTBuffer& targetBuffer) : target(targetBuffer) {}

void FFTStoreInputTask::prepare() {
    grainCount = target.plan().size();
}

void FFTStoreInputTask::runGrains(std::int32_t first, std::int32_t count) {
    const std::int32_t n = target.plan().size();
    // Both ends are held inside the buffer. With copyCount 300, the range 256 to 384 copies
    // samples 256 to 299 and zeroes 300 to 383.
    const std::int32_t begin = std::clamp(first, 0, n), end = std::clamp(first + count, begin, n);
    // Without a source there is nothing to copy: the whole range is silence.
    const std::int32_t copyEnd = source ? std::clamp(copyCount, begin, end) : begin;
    float* data = target.data();
    if (copyEnd > begin) std::copy(source + begin, source + copyEnd, data + begin);
    std::fill(data + copyEnd, data + end, 0.0F);
    target.beginForward();
}
