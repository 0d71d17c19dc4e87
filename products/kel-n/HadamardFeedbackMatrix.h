#pragma once

#include "dravenlit/wave/MultiProducer.h"

#include <cstdint>
#include <span>
#include <vector>

class FeedbackDelayNetwork;

/** The unnormalised Walsh-Hadamard transform of M inputs (a power of two) onto M outputs: the mixing matrix
    that closes the loops of a feedback delay network. It does not scale; users apply gain() in their mixers.
    Built and connected with its network off the audio thread; rendered on it without allocating. */
class HadamardFeedbackMatrix : public wave::MultiProducer {
public:
    /** Orientation flags: the difference of a butterfly is upper minus lower (else lower minus upper). */
    static constexpr std::int32_t kUpperMinusLower = 1;
    /** The sum of a butterfly goes to its upper position (else to the lower one). */
    static constexpr std::int32_t kSumToUpper = 2;

    /** size: a power of two from 2; anything else throws std::invalid_argument. Throws std::bad_alloc. */
    HadamardFeedbackMatrix(wave::Environment& env, std::int32_t size, std::int32_t flags = kUpperMinusLower);

    /** The normalisation for a matrix of that size: 0.5 when the next power of two at or above it is 4,
        else 0.70710677 to the power of log2 of that power of two. */
    static float gainFor(std::int32_t size);
    float gain() const { return gainFor(size()); }
    std::int32_t size() const { return outputCount(); }

    /** Input i (null reads silence); false for an index outside the matrix. */
    bool setInput(std::int32_t index, wave::Producer* producer);
    /** Takes the network's first min(M, N) delay lines as inputs, adds itself as a new input column (not
        reversed) and gives that column the matrix gain. */
    void connectTo(FeedbackDelayNetwork& network);

protected:
    void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                   std::int32_t flags) override;

private:
    static void copyInput(wave::Producer* input, float* out, std::int32_t count);
    void butterfly(float* lower, float* upper, std::int32_t count) const;

    std::vector<wave::Producer*> inputs;
    std::int32_t orientation;
};
