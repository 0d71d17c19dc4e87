#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/MultiProducer.h"

#include <cstdint>

/** Turns a left/right pair into mid/side and back: output 0 is mid (or left), output 1 side (or right).
    Wired while the processor is not processing; rendered on the audio thread, where nothing here allocates.
 */
class MidSideConverter : public wave::MultiProducer {
public:
    /** None passes both inputs on; ToMidSide gives (a + b) / 2 and (b − a) / 2; any other value is
        ToLeftRight, a − b and b + a, which undoes ToMidSide. */
    enum class Conversion : std::int32_t { None = 0, ToMidSide = 1, ToLeftRight = 2 };

    /** Two outputs, no inputs, conversion None. Throws std::bad_alloc. */
    explicit MidSideConverter(wave::Environment& env);

    /** Null reads silence. The owner keeps the producers alive as long as the node. */
    void setInputs(wave::Producer* first, wave::Producer* second);
    wave::Producer* firstInput() const { return a; }
    wave::Producer* secondInput() const { return b; }

    Property<Conversion> conversion{nullptr, Conversion::None};

protected:
    void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                   std::int32_t flags) override;

private:
    wave::Producer* a = nullptr;
    wave::Producer* b = nullptr;
};
