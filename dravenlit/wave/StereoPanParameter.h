#pragma once

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/Property.h"

#include <cstdint>
#include <string>
#include <string_view>

/** A product's output pan: −1 (left) to 1 (right), 0 the centre. Its text shows how far each side is
    attenuated, "Left: -6.02 dB / Right: 0 dB", or with the mid and side words in mode MidSide, and it reads
    such texts back. Made by the product inside its owner; the text operations touch only the parameter and
    run on whichever thread asks for a text. */
class StereoPanParameter : public FloatPluginParameter {
public:
    /** Changes only the words of the text; any value but LeftRight reads as MidSide. */
    enum class Mode : std::int32_t { LeftRight = 0, MidSide = 1 };

    /** Range −1 to 1, default and value 0. */
    StereoPanParameter(GenericParameterOwner& owner, std::string name);

    /** "L 6" or "Left: -6 dB / Right: 0 dB" (labels and signs do not matter, the place does; "INF" attenuates
        a side fully), or a plain number as any float parameter reads it. false, with value untouched, for a
        text without a number, a label that names neither side, or attenuation on both sides. */
    bool parseText(std::string_view text, float& value) const override;
    std::string displayText(float value) const override;
    /** Shortened to fit maxLength bytes: short labels, then no "dB" and no blanks, then only the attenuated
        side ("0/0" at the centre), then cut. 0 or less means no limit. */
    std::string displayText(float value, int maxLength) const override;

    Property<Mode> mode{nullptr, Mode::LeftRight};
};
