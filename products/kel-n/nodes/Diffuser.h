#pragma once

#include "products/kel-n/nodes/AllpassCombFilter.h"

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/InputForwarder.h"

#include <cstdint>
#include <memory>
#include <vector>

/** Two all-pass combs in series whose delays split one size in a fixed ratio and whose gains follow one
    amount: it smears the input before the feedback delay network. Built or copied off the audio thread;
    processed and set on it, without allocating. */
class Diffuser : public wave::Filter, public PropertyOwner {
public:
    static constexpr float kDefaultRatio = 2.341647f;
    static constexpr float kFirstGainScale = -0.75f;
    static constexpr float kSecondGainScale = -0.65f;
    static constexpr float kMinimumSize = 1.5f;
    static constexpr float kDefaultMaximumSize = 40.0f;

    /** Throws std::bad_alloc. */
    explicit Diffuser(wave::Environment& env);
    /** Same input, the three properties with values and limits, copies of both combs. */
    Diffuser(const Diffuser& other);
    Diffuser& operator=(const Diffuser&) = delete;

    /** Size range 1.5 to ms (the value clamped), combs wired and set again. */
    void setMaximumSize(float ms);
    void propertyChanged(AbstractProperty& property) override;

    AllpassCombFilter& comb(std::int32_t index) { return *combs[static_cast<std::size_t>(index)]; }

    /** Total delay of the two combs in ms. */
    LimitedProperty<float> size{this, kMinimumSize, kDefaultMaximumSize, 20.0f};
    /** Delay of the second comb relative to the first. */
    Property<float> ratio{this, kDefaultRatio};
    /** Diffusion, 0 to 1. */
    LimitedProperty<float> amount{this, 0.0f, 1.0f, 0.0f};

protected:
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t flags) override;

private:
    void updateCombs();

    std::vector<std::unique_ptr<AllpassCombFilter>> combs;
    // The diffuser's own input as the first comb sees it.
    wave::Producer* forwarded = nullptr;
    wave::InputForwarder forwarder;
};
