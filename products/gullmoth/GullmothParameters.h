#pragma once

#include "products/gullmoth/ParameterTable.h"

/** The echo's six parameters, with their knob and switch display texts. Owned by GullmothReverbEffect. */
class GullmothParameters : public ParameterTable {
public:
    static constexpr int kMicLevel = 0;
    static constexpr int kDelay = 1;
    static constexpr int kRepeat = 2;
    static constexpr int kDepth = 3;
    static constexpr int kInputSelector = 4;
    static constexpr int kPowerSwitch = 5;
    static constexpr int kCount = 6;

    GullmothParameters();
    ~GullmothParameters() override = default;

    /** Knobs: "%2.1f" of the normalised value x 10; the switches "Mic"/"Line" and "Off"/"On". */
    void getDisplay(int index, char* text, int maxLength) override;
};
