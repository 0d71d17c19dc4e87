#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/FloatParameterBus.h"
#include "dravenlit/wave/Source.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/** A weighted combination of any number of inputs: a product's band sums, output stages and level ratios.
    Each input has a gain, a bus that carries a smoothed number or any producer linked to it. Inputs are made,
    connected and given their gain range while the processor is not processing; the mixer renders on the
    audio thread, where nothing here allocates. */
class Mixer : public wave::Source, public PropertyOwner {
public:
    /** How the inputs combine, with x0 the first connected input and g0 its gain. Any other value leaves the
        first input's weighted signal unchanged by the further inputs. */
    enum class Operation : std::int32_t {
        Sum = 0,           // x0·g0 + x1·g1 + …
        Difference = 1,    // x0·g0 − x1·g1 − …
        PeakMagnitude = 2, // max(|x0|·g0, |x1|·g1, …)
        Product = 3,       // x0·g0 · x1·g1 · …
        LimitedRatio = 4,  // r = |x0|·g0, then min(r / |xi·gi|, 1); 0 for a zero divisor or a negative r
        Ratio = 5,         // r = |x0|·g0, then max(r, 1e-9) / max(|xi·gi|, 1e-9)
        HeldRatio = 6,     // r = |x0|·g0, then r / |xi·gi|, or the previous ratio while |xi·gi| <= 1e-9
        Maximum = 7,       // max(x0·g0, x1·g1, …)
        Minimum = 8,       // min(x0·g0, x1·g1, …)
    };

    /** The most inputs that the summing path (Sum with every input connected) takes. */
    static constexpr std::int32_t kMaxSummingInputs = 16;

    /** inputCount inputs, each with gain 1 and no producer. Throws std::bad_alloc. */
    Mixer(wave::Environment& env, std::int32_t inputCount);
    ~Mixer() override;

    /** One more input with that producer (may be null, connected later) and gain; the gain range widens to
        take the gain. Answers the input's index, or -1 with nothing changed for a gain that is not a finite
        number. Throws std::bad_alloc. */
    std::int32_t addInput(wave::Producer* producer, float gain);
    /** Connects an input (null disconnects it). false for an index out of range. */
    bool setInput(std::int32_t index, wave::Producer* producer);
    /** Null for an index out of range. */
    wave::Producer* input(std::int32_t index) const;
    /** The input's gain: set it (smoothed) or link a producer to it. Null for an index out of range. */
    FloatParameterBus* gain(std::int32_t index);
    /** Stores the gain limits of new inputs and applies them to every input's gain (a target outside them
        jumps inside). false, with nothing changed, unless minimum <= maximum. */
    bool setGainRange(float minimum, float maximum);

    float gainMinimum() const { return lowestGain; }
    float gainMaximum() const { return highestGain; }
    /** The summing path is in use: Sum, at most kMaxSummingInputs inputs, all of them connected. */
    bool isSumming() const { return summing; }
    /** The ratio HeldRatio holds while a divisor is too small to divide by (1 at first). */
    float heldRatio() const { return held; }

    void propertyChanged(AbstractProperty& property) override;

    /** The number of inputs: raising it makes inputs with gain 1 at the end, lowering it deletes the last
        ones. A negative count is put back at once. Off the audio thread; throws std::bad_alloc, and then the
        count stays as it was. */
    Property<std::int32_t> inputCount{this, 0};
    Property<Operation> operation{this, Operation::Sum};

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

private:
    struct InputRecord {
        explicit InputRecord(wave::Environment& env) : gain(env, 1.0f) {}
        FloatParameterBus gain;
        wave::Producer* producer = nullptr;
    };

    // One included input of the summing path in this chunk.
    struct PlanEntry {
        const wave::BasicBlock<float>* block;
        const float* samples;
        const float* gains;
        bool isGainConstant;
    };

    void resizeInputs(std::size_t wanted);
    void updateSumming();
    void renderSumming(wave::BasicBlock<float>& out, std::int32_t count);
    void renderGeneral(wave::BasicBlock<float>& out, std::int32_t count);

    std::vector<std::unique_ptr<InputRecord>> inputs;
    std::array<PlanEntry, kMaxSummingInputs> plan{};
    float held = 1.0f;
    float highestGain = 1.0f;
    float lowestGain = 0.0f;
    bool summing = true;
};
